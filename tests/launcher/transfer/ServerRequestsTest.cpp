// The sequenced requests of one owner: which client's events reach it, and what a poll keeps alive.

#include "launcher/transfer/ServerRequests.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// What has been destroyed, and what had been by the time a handler or a poll went on.
struct Lifetimes {
    bool ownerGone = false;
    bool serverGone = false;
    bool ownerGoneInHandler = false;
    bool serverGoneInPoll = false;
};

class Owner final : public HttpHandler::ServerRequests<RefCounter> {
public:
    Owner() = default;
    Owner(AbstractServer::IAbstractServer* client, Lifetimes* lifetimes, Strong<Owner>* holder)
        : ServerRequests(client), lifetimes(lifetimes), holder(holder) {
        Subscribe();
    }
    ~Owner() override {
        if (lifetimes != nullptr)
            lifetimes->ownerGone = true;
    }

    void Ask(const char16_t* fileName) {
        ServerConfig config;
        config.host = "127.0.0.1";
        Request(config, fileName, 1024);
    }
    bool PollNow() { return Poll(0); }
    AbstractServer::IAbstractServer* Held() const { return server.Get(); }

    bool OnData(const char*, std::size_t) override {
        calls.push_back("data");
        return true;
    }
    void OnServerError(int code) override {
        calls.push_back("server " + std::to_string(code));
        if (holder == nullptr)
            return;
        // The step lets its client and itself go from inside the poll.
        Lifetimes* seen = lifetimes;
        Unsubscribe();
        *holder = nullptr;
        seen->ownerGoneInHandler = seen->ownerGone;
    }
    void OnLogicError(int code) override { calls.push_back("logic " + std::to_string(code)); }

    std::vector<std::string> calls;

private:
    Lifetimes* lifetimes = nullptr;
    Strong<Owner>* holder = nullptr;
};

// Raises a server error from inside its poll, then looks whether it still exists.
class ErringServer final : public AbstractServer::IAbstractServer {
public:
    explicit ErringServer(Lifetimes* lifetimes) : lifetimes(lifetimes) {}
    ~ErringServer() override { lifetimes->serverGone = true; }

    bool Start(const nstl::wstring&) override { return true; }
    bool Update(std::uint64_t) override {
        Lifetimes* seen = lifetimes;
        serverErrorEvent.Invoke(9);
        seen->serverGoneInPoll = seen->serverGone;
        return false;
    }
    void OnHeaders(const HttpClient::HeaderMap*) override {}
    bool OnProgress(const char*, std::size_t) override { return false; }
    void OnData(const char*, std::size_t) override {}
    void OnServerError(int) override {}
    void OnLogicError(int) override {}
    bool Request(const nstl::wstring&) override { return true; }

private:
    Lifetimes* lifetimes;
};

TEST(ServerRequestsTest, ALaterRequestTakesAFreshClientAndTheEarlierOneIsNoLongerHeard) {
    Strong<Owner> owner(new Owner);
    EXPECT_FALSE(owner->PollNow()); // nothing asked yet

    owner->Ask(u"first");
    Strong<AbstractServer::IAbstractServer> first = owner->Held();
    ASSERT_TRUE(first);
    owner->Ask(u"second");
    Strong<AbstractServer::IAbstractServer> second = owner->Held();
    ASSERT_TRUE(second);
    EXPECT_NE(first.Get(), second.Get());

    first->dataEvent.Invoke("x", 1);
    first->serverErrorEvent.Invoke(3);
    first->logicErrorEvent.Invoke(-4);
    EXPECT_FALSE(first->progressEvent.Invoke("x", 1));
    EXPECT_TRUE(owner->calls.empty());

    second->dataEvent.Invoke("x", 1);
    second->serverErrorEvent.Invoke(3);
    second->logicErrorEvent.Invoke(-4);
    // Every chunk is kept for the whole body unless the owner takes it.
    EXPECT_FALSE(second->progressEvent.Invoke("x", 1));
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"data", "server 3", "logic -4"}));
}

TEST(ServerRequestsTest, APollHoldsTheOwnerAndItsClientThroughAHandlerThatLetsBothGo) {
    Lifetimes lifetimes;
    Strong<Owner> holder;
    {
        Strong<AbstractServer::IAbstractServer> server(new ErringServer(&lifetimes));
        holder = new Owner(server.Get(), &lifetimes, &holder);
    }
    Owner* owner = holder.Get();
    EXPECT_FALSE(owner->PollNow());
    EXPECT_FALSE(lifetimes.ownerGoneInHandler);
    EXPECT_FALSE(lifetimes.serverGoneInPoll);
    EXPECT_TRUE(lifetimes.ownerGone);
    EXPECT_TRUE(lifetimes.serverGone);
}

} // namespace

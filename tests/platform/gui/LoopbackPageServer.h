/*
 * Accepts one connection at a time on its own thread, reads the request head, logs the path and
 * sends the stored page or a 404. Pages and the log are shared with the test thread under one
 * mutex. Callers check IsListening before they use Url, and destruction wakes and joins the
 * thread.
 */
#pragma once

// A remote web site for the page host's tests: a small HTTP server on 127.0.0.1, on a port the system
// picks, serving pages held in memory from a thread of its own (the test thread runs the GTK loop).
// Every answer closes its connection.

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace gui_test {

class LoopbackPageServer {
public:
    LoopbackPageServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        // Each step runs only if those before it succeeded. Any failure leaves port_ at 0, and the
        // destructor closes what was opened. getsockname replaces the requested port 0 with the
        // one assigned.
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::pipe2(stop_, O_CLOEXEC) != 0) {
            return;
        }
        // Set before the thread starts and unchanged afterwards, so it is read without the lock.
        port_ = ntohs(address.sin_port);
        std::printf("loopback page server on 127.0.0.1:%d\n", port_);
        thread_ = std::thread([this] { Run(); });
    }

    ~LoopbackPageServer() {
        if (thread_.joinable()) {
            // The byte is not read back, so the pipe stays readable and later waits end at once
            // too.
            const char byte = 0;
            (void)!::write(stop_[1], &byte, 1);
            // Joined before the descriptors are closed, because the thread still polls them.
            thread_.join();
        }
        for (int fd : {listener_, stop_[0], stop_[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    LoopbackPageServer(const LoopbackPageServer&) = delete;
    LoopbackPageServer& operator=(const LoopbackPageServer&) = delete;

    bool IsListening() const { return port_ > 0; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    void Serve(const std::string& path, const std::string& html) {
        std::lock_guard guard(lock_);
        pages_[path] = html;
    }

    std::vector<std::string> Requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }

private:
    // Waits for `fd` to be readable; false when the server is asked to stop first.
    bool WaitFor(int fd) const {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        int ready = 0;
        do {
            ready = ::poll(fds, 2, -1);
        } while (ready < 0 && errno == EINTR);
        // A stop wins even when fd is ready as well.
        return ready > 0 && (fds[1].revents & POLLIN) == 0;
    }

    void Run() {
        while (WaitFor(listener_)) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                Answer(connection);
                ::close(connection);
            }
        }
    }

    void Answer(int connection) {
        std::string request;
        char buffer[2048];
        // Ends at the blank line that closes the head. The size limit bounds a request that lacks
        // one.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            if (!WaitFor(connection)) {
                return;
            }
            const ssize_t got = ::read(connection, buffer, sizeof buffer);
            if (got <= 0) {
                return;
            }
            request.append(buffer, static_cast<std::size_t>(got));
        }
        // "GET /path HTTP/1.1"
        const std::size_t start = request.find(' ');
        // For "GET /frame.htm HTTP/1.1" start is 3 and end is 14, so 10 characters are taken. A
        // missing space gives an empty path.
        const std::size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
        const std::string path =
            end == std::string::npos ? std::string() : request.substr(start + 1, end - start - 1);
        std::string body;
        bool found = false;
        {
            // The page is copied under the lock, so a slow send does not hold up Serve or
            // Requests.
            std::lock_guard guard(lock_);
            requests_.push_back(path);
            const auto page = pages_.find(path);
            found = page != pages_.end();
            if (found) {
                body = page->second;
            }
        }
        const std::string head =
            std::string(found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
            "Content-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n";
        const std::string answer = head + body;
        std::size_t sent = 0;
        while (sent < answer.size()) {
            // MSG_NOSIGNAL turns a connection dropped by the browser into an error instead of a
            // signal that would end the test program. A send may take just part, hence the loop.
            const ssize_t put = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) {
                return;
            }
            sent += static_cast<std::size_t>(put);
        }
    }

    int listener_ = -1;
    // Read end first, write end second; -1 marks a descriptor not opened.
    int stop_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex lock_;
    std::map<std::string, std::string> pages_;
    std::vector<std::string> requests_;
};

} // namespace gui_test

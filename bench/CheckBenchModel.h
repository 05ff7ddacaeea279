/*
 * Writes a tree of generated files under a root folder and builds, from the same bytes, the
 * in-memory version model that records them. Generate empties the root and runs one Generator.
 * Inside it, Folder creates a directory and appends its entry to the model; Add writes a file,
 * puts its name, size and two MD5 digests in that entry and advances the shared total that decides
 * when the tree is big enough. The Installation handed back ties the model to the paths and byte
 * count on disk.
 */
#pragma once

// The generated installation of the full-check benchmark and its version model (layout 5, digests
// computed here with OpenSSL's MD5, so the checker is measured against an independent record).

#include "basic/Strong.h"
#include "gamebase/GameFolder.h"
#include "gamebase/IGameVersion.h"
#include "io/ZipWriter.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <openssl/evp.h>
#include <string>
#include <vector>

namespace bench_model {

namespace fs = std::filesystem;

// Holds the records in public fields that Generator fills. CheckFiles reports a match without
// opening a file, so a real check has to work from the folder records.
class Model final : public Game::IGameVersion {
public:
    const nstl::wstring& GetVersion() const override { return version; }
    const nstl::vector<Strong<Game::GameFolder>>& GetFolders() const override { return folders; }
    int GetContentCount() const override { return count; }
    void SetMask(int) override {}
    int CheckFiles(nstl::string&, bool, std::stop_token) override { return Game::kCheckMatch; }
    const nstl::string& GetRoot() const override { return root; }

    nstl::wstring version{u"1.0"};
    nstl::vector<Strong<Game::GameFolder>> folders;
    nstl::string root;
    int count = 0;
};

struct Installation {
    fs::path root;
    Strong<Model> model;
    std::vector<fs::path> files;
    std::uint64_t totalBytes = 0;
};

// The result is the 16 raw digest bytes, not hex text; passing the length keeps zero bytes inside
// it.
inline std::string Md5(const char* data, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

inline std::uint32_t Read32(const std::string& data, std::size_t at) {
    std::uint32_t v = 0;
    // Little-endian, highest byte first: 50 4B 05 06 in the file gives 0x06054B50. The caller
    // ensures that four bytes exist at the position.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(data[at + i]);
    return v;
}

// The quick digest: a zip (an end record without a comment) by its central directory, anything else by
// its whole bytes up to 32 KiB or its first and last 16 KiB.
inline std::string QuickDigest(const std::string& data) {
    // An end record is 22 bytes, so the size test keeps the subtraction from wrapping on shorter
    // data.
    if (data.size() > 21 && Read32(data, data.size() - 22) == 0x06054B50) {
        const std::size_t end = data.size() - 22;
        const std::uint32_t size = Read32(data, end + 12);
        const std::uint32_t offset = Read32(data, end + 16);
        const std::string directory = data.substr(offset, size);
        if (size <= 4096)
            return Md5(directory.data(), directory.size());
        std::string offsets;
        std::size_t at = 0;
        std::size_t taken = 0;
        // Visits the entries that start before the last 4096 bytes of the directory, the first one
        // regardless, and stops after 16384. Only their local header offsets enter the digest,
        // while the last 4096 bytes enter it whole. size is above 4096 here, so the subtraction
        // cannot wrap.
        while (at + 46 <= directory.size() && (taken == 0 || (at < size - 4096 && taken < 0x4000))) {
            offsets.append(directory, at + 42, 4);
            ++taken;
            const std::size_t nameLength = static_cast<unsigned char>(directory[at + 28]) |
                                           static_cast<unsigned char>(directory[at + 29]) << 8;
            const std::size_t extraLength = static_cast<unsigned char>(directory[at + 30]) |
                                            static_cast<unsigned char>(directory[at + 31]) << 8;
            const std::size_t commentLength = static_cast<unsigned char>(directory[at + 32]) |
                                              static_cast<unsigned char>(directory[at + 33]) << 8;
            // The three lengths vary by entry: a 10-character name without extra field or comment
            // moves on by 46 + 10 = 56 bytes.
            at += 46 + nameLength + extraLength + commentLength;
        }
        const std::string joined = offsets + directory.substr(size - 4096);
        return Md5(joined.data(), joined.size());
    }
    if (data.size() <= 0x8000)
        return Md5(data.data(), data.size());
    const std::string ends = data.substr(0, 0x4000) + data.substr(data.size() - 0x4000);
    return Md5(ends.data(), ends.size());
}

class Generator {
public:
    Generator(const fs::path& root, std::uint64_t sizeMb) {
        out.root = root;
        out.model = new Model;
        out.model->root = (root.string() + "/").c_str();
        budget = sizeMb << 20;
    }

    // Call it once per Generator, since the result is moved out at the end. The large files and
    // archives are written whatever the budget, so even a small one yields more than 225 MiB.
    Installation Run() {
        // Files in every size bucket, the largest only when the size allows.
        const std::uint64_t mib = 1 << 20;
        std::vector<std::uint64_t> large{5 * mib, 20 * mib, 70 * mib, 130 * mib};
        if (budget >= 1200 * mib)
            large.push_back(200 * mib);
        Game::GameFolder& big = Folder("Data\\Large\\", "Data/Large");
        for (std::size_t i = 0; i < large.size(); ++i)
            Add(big, "Data/Large", "chunk" + std::to_string(i) + ".pak", Bytes(large[i]), false);

        // Archives with central directories below and above 4 KiB.
        Game::GameFolder& packs = Folder("Data\\Packs\\", "Data/Packs");
        for (int i = 0; i < 20; ++i) {
            zip_testing::Archive archive;
            // 400 entries of at least 56 bytes need 22400 bytes of directory or more, past the
            // 4096 limit in QuickDigest; 10 stay well below it.
            const int entries = i % 2 == 0 ? 10 : 400;
            for (int e = 0; e < entries; ++e)
                archive.entries.push_back({"entry" + std::to_string(e) + ".txt", Bytes(2048), 0});
            Add(packs, "Data/Packs", "pack" + std::to_string(i) + ".zip", zip_testing::Build(archive), false);
        }

        // The rest: small files of 1 to 64 KiB in a few hundred folders, some recorded in another case.
        int folderIndex = 0;
        Game::GameFolder* folder = nullptr;
        std::string diskFolder;
        for (int file = 0; used < budget; ++file) {
            // File 0 opens Set0 and file 64 opens Set1; as 0 % 64 is 0, folder is set before its
            // first use.
            if (file % 64 == 0) {
                diskFolder = "Data/Set" + std::to_string(folderIndex++);
                folder = &Folder("Data\\Set" + std::to_string(folderIndex - 1) + "\\", diskFolder);
            }
            const std::uint64_t size = 1024 + Next() % (63 * 1024);
            Add(*folder, diskFolder, "file" + std::to_string(file) + ".dat", Bytes(size), file % 10 == 0);
        }
        return std::move(out);
    }

private:
    std::uint64_t Next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    }
    std::string Bytes(std::uint64_t size) {
        std::string data(size, '\0');
        for (std::uint64_t i = 0; i + 8 <= size; i += 8) {
            const std::uint64_t v = Next() ^ (Next() << 31);
            std::memcpy(&data[i], &v, 8);
        }
        return data;
    }
    Game::GameFolder& Folder(const std::string& stored, const std::string& disk) {
        fs::create_directories(out.root / disk);
        Strong<Game::GameFolder> folder(new Game::GameFolder);
        folder->name = stored.c_str();
        out.model->folders.push_back(folder);
        // The model holds its own reference, so the folder outlives the local one and stays in
        // place when the vector grows.
        return *folder;
    }
    void Add(Game::GameFolder& folder, const std::string& diskFolder, const std::string& name,
             const std::string& data, bool otherCase) {
        const fs::path file = out.root / diskFolder / name;
        std::ofstream(file, std::ios::binary).write(data.data(), std::streamsize(data.size()));
        std::string recorded = name;
        // Only the record changes case: file10.dat keeps its name on disk and is recorded as
        // FILE10.DAT.
        if (otherCase)
            for (char& c : recorded)
                c = char(std::toupper(static_cast<unsigned char>(c)));
        Strong<Game::Content5> record(new Game::Content5);
        record->name = recorded.c_str();
        record->size = static_cast<std::uint32_t>(data.size());
        std::memcpy(record->fullDigest, Md5(data.data(), data.size()).data(), 16);
        std::memcpy(record->quickDigest, QuickDigest(data).data(), 16);
        folder.contents.push_back(Strong<Game::GameFolder::Content>(record.Get()));
        ++out.model->count;
        out.files.push_back(file);
        out.totalBytes += data.size();
        used += data.size();
    }

    Installation out;
    std::uint64_t budget = 0;
    std::uint64_t used = 0;
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
};

inline Installation Generate(const fs::path& root, std::uint64_t sizeMb) {
    // Leftovers of an earlier run would not be in the model. Everything under root is deleted, so
    // it must be a folder kept for this purpose.
    fs::remove_all(root);
    return Generator(root, sizeMb).Run();
}

} // namespace bench_model

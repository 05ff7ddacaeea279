// The light XML reader, the chunk saver's reading and the document printer over a document of about
// 10 MB in the chunk form (a version history with many patch entries).

#include "io/MemoryStream.h"
#include "io/XmlReader.h"
#include "io/XmlSaver.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

// 10u << 20 is 10,485,760 bytes. The size is checked only before each version entry, so the text
// ends up longer by part of the last entry plus the closing tags.
constexpr std::size_t kDocumentSize = 10u << 20;

const std::string& HistoryDocument() {
    // A local static, built on the first call and shared afterwards. The benchmarks call this
    // before their loops, so generating the text is not timed, and pointers into it stay valid
    // while they run.
    static const std::string text = [] {
        std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Base>\r\n"
                          "\t<ripTorrentFile>rip/full.torrent</ripTorrentFile>\r\n\t<versions>\r\n";
        for (int v = 0; doc.size() < kDocumentSize; ++v) {
            doc += "\t\t<Item>\r\n\t\t\t<versionNumber>1.2." + std::to_string(v) +
                   "</versionNumber>\r\n\t\t\t<isCritical>false</isCritical>\r\n\t\t\t<updates>\r\n";
            for (int u = 0; u < 4; ++u) {
                // The numbers vary with v and u so that entries differ: v = 2, u = 3 gives
                // upkeeperID 6, weight 17, patchedTo 1.2.6 and patches/p_2_3.torrent.
                doc += "\t\t\t\t<Item>\r\n\t\t\t\t\t<beaten>false</beaten>\r\n\t\t\t\t\t<upkeeperID>" +
                       std::to_string(u + 3) + "</upkeeperID>\r\n\t\t\t\t\t<weight>" +
                       std::to_string(v * 7 + u) + "</weight>\r\n\t\t\t\t\t<patchedTo>1.2." +
                       std::to_string(v + u + 1) + "</patchedTo>\r\n\t\t\t\t\t<torrentFile>patches/p_" +
                       std::to_string(v) + "_" + std::to_string(u) +
                       ".torrent</torrentFile>\r\n\t\t\t\t</Item>\r\n";
            }
            doc += "\t\t\t</updates>\r\n\t\t</Item>\r\n";
        }
        doc += "\t</versions>\r\n</Base>\r\n";
        return doc;
    }();
    return text;
}

Strong<CMemoryStream> StreamOf(const std::string& text) {
    Strong<CMemoryStream> stream(new CMemoryStream);
    stream->Write(text.data(), text.size());
    return stream;
}

void LightReaderParse(benchmark::State& state) {
    const std::string& text = HistoryDocument();
    for (auto _ : state) {
        // Both the construction and the GetRoot call sit inside the loop, so the parse is timed
        // whichever of them does it.
        ObjPtr<NXml::CXmlReader> reader(new NXml::CXmlReader(text.data(), text.data() + text.size()));
        benchmark::DoNotOptimize(reader->GetRoot()->children.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Reading every field the way the version model does: by name in written order, lists by position.
void ChunkSaverReadAll(benchmark::State& state) {
    const std::string& text = HistoryDocument();
    const Strong<CMemoryStream> stream = StreamOf(text);
    for (auto _ : state) {
        // The stream is filled once and shared by the passes; only the saver is made anew.
        ObjPtr<IXmlSaver> saver = CreateXmlSaver(stream.Get(), kXmlSaverRead);
        std::int64_t sum = 0;
        saver->StartChunk("versions", 0);
        // A null name selects the child by its position, counted from 1. The call that returns
        // false ends the loop and gets no FinishChunk: with four updates, the inner loop opens 1
        // to 4 and stops at 5.
        for (int v = 1; saver->StartChunk(nullptr, v); ++v) {
            nstl::wstring version;
            bool critical = false;
            XmlExchange(saver.Get(), "versionNumber", version);
            saver->DataChunkBool("isCritical", critical);
            saver->StartChunk("updates", 0);
            for (int u = 1; saver->StartChunk(nullptr, u); ++u) {
                int upkeeper = 0;
                int weight = 0;
                nstl::wstring patchedTo;
                nstl::wstring torrent;
                saver->DataChunkBool("beaten", critical);
                XmlExchange(saver.Get(), "upkeeperID", upkeeper);
                XmlExchange(saver.Get(), "weight", weight);
                XmlExchange(saver.Get(), "patchedTo", patchedTo);
                XmlExchange(saver.Get(), "torrentFile", torrent);
                // Gives the pass a result that depends on what was read. For v = 2, u = 3 it adds
                // 17 + 21 = 38, the weight and the length of the torrent path.
                sum += weight + static_cast<std::int64_t>(torrent.size());
                saver->FinishChunk();
            }
            // Closes "updates", then the version's Item, so that the next StartChunk by position
            // looks among the versions again.
            saver->FinishChunk();
            saver->FinishChunk();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ChunkSaverWrite(benchmark::State& state) {
    const int versions = static_cast<int>(state.range(0));
    std::size_t written = 0;
    for (auto _ : state) {
        Strong<CMemoryStream> stream(new CMemoryStream);
        {
            // The saver's scope ends before GetSize is called, so anything it writes on release is
            // counted as well.
            ObjPtr<IXmlSaver> saver = CreateXmlSaver(stream.Get(), kXmlSaverWrite);
            saver->StartChunk("versions", 0);
            for (int v = 1; v <= versions; ++v) {
                saver->StartChunk(nullptr, v);
                nstl::string version("1.2.3");
                XmlExchange(saver.Get(), "versionNumber", version);
                XmlExchange(saver.Get(), "weight", v);
                saver->FinishChunk();
            }
            saver->FinishChunk();
        }
        written = stream->GetSize();
    }
    // Each pass writes the same document, so the size from the last one can stand for them all.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}

} // namespace

BENCHMARK(LightReaderParse)->Unit(benchmark::kMillisecond);
BENCHMARK(ChunkSaverReadAll)->Unit(benchmark::kMillisecond);
BENCHMARK(ChunkSaverWrite)->Arg(100000)->Unit(benchmark::kMillisecond);

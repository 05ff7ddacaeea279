/*
 * Checks a source tree against its recorded libraries: folders with sources that no library
 * records, includes of libraries not named as dependencies, and operating system calls from layers
 * that may not make them. ReadManifest supplies the layers, and CheckTree runs one TreeCheck over
 * them and returns sorted findings. Each source file passes through Strip, which yields one text
 * with literals for FindIncludes and one with blanked literals for FindOsCalls. Both keep the line
 * breaks of the original, so line numbers stay right. Calls are recognised from neighbouring
 * tokens, without parsing C++.
 */
#include "layers/LayerCheck.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace layers {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    // getline gives no last part after a closing separator, so it is added here: "a|b|" has the
    // parts a, b and an empty one. A manifest line with an empty last field depends on this to
    // reach its five fields. Empty text has no parts at all.
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

// Lets an empty dependency list, or a doubled comma in one, pass without creating a dependency
// with an empty name.
std::vector<std::string> NonEmpty(const std::vector<std::string>& items) {
    std::vector<std::string> kept;
    std::copy_if(items.begin(), items.end(), std::back_inserter(kept),
                 [](const auto& s) { return !s.empty(); });
    return kept;
}

bool IsIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsSourceFile(const fs::path& path) {
    static const std::set<std::string> kExtensions = {".c", ".cc", ".cpp", ".h", ".hpp"};
    return kExtensions.count(path.extension().string()) != 0;
}

bool IsHeader(const fs::path& path) {
    return path.extension() == ".h" || path.extension() == ".hpp";
}

// "a/b" lies at or below "a" (not below "ab").
bool IsAtOrBelow(const std::string& path, const std::string& folder) {
    // The size comparison must come first, as it makes the index folder.size() valid. The '/' at
    // that place is what tells "a/b" from "ab".
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Copies a literal that starts at `text[i]` (its opening quote) into `code` and, with its contents
// blanked, into `bare`; returns the index after it.
std::size_t CopyLiteral(const std::string& text, std::size_t i, std::string& code, std::string& bare) {
    const char quote = text[i];
    code += quote;
    bare += quote;
    ++i;
    // A line break ends the literal even without a closing quote, so a stray quote can blank no
    // more than the rest of its line.
    while (i < text.size() && text[i] != quote && text[i] != '\n') {
        // An escape is taken as a pair, so the quote in \" does not end the literal. The bare text
        // gets two blanks for it, which keeps both texts equally long.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n') {
            code += text.substr(i, 2);
            bare += "  ";
            i += 2;
            continue;
        }
        code += text[i];
        bare += ' ';
        ++i;
    }
    if (i < text.size() && text[i] == quote) {
        code += quote;
        bare += quote;
        ++i;
    }
    return i;
}

// A raw string literal R"delim( ... )delim" whose quote is at `text[i]`.
std::size_t CopyRawLiteral(const std::string& text, std::size_t i, std::string& code, std::string& bare) {
    const std::size_t open = text.find('(', i);
    if (open == std::string::npos)
        return CopyLiteral(text, i, code, bare);
    // Only the full ending closes a raw literal. For R"x(a)x" the delimiter between the quote and
    // '(' is x and the ending is )x", so a plain quote or ')' inside is content.
    const std::string closing = ")" + text.substr(i + 1, open - i - 1) + "\"";
    std::size_t end = text.find(closing, open);
    // A literal that is never closed runs to the end of the text.
    end = end == std::string::npos ? text.size() : end + closing.size();
    for (std::size_t k = i; k < end; ++k) {
        code += text[k];
        // Line breaks are kept so later lines keep their numbers. The first and last characters
        // stay as quotes and the delimiter is blanked with the contents.
        bare += (text[k] == '\n' || k == i || k + 1 == end) ? text[k] : ' ';
    }
    return end;
}

// The word of identifier characters that ends just before `i`.
std::string WordBefore(const std::string& text, std::size_t i) {
    std::size_t start = i;
    while (start > 0 && IsIdentifierChar(text[start - 1]))
        --start;
    return text.substr(start, i - start);
}

// A header name in angle brackets is no literal, so Strip leaves it in the bare text, where its
// words would be read as code. The line is overwritten with blanks, not removed, to keep the line
// count.
void BlankIncludeLines(std::string& bare) {
    std::size_t lineStart = 0;
    while (lineStart < bare.size()) {
        std::size_t lineEnd = bare.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = bare.size();
        std::size_t k = bare.find_first_not_of(" \t", lineStart);
        // The comparison with lineEnd covers three cases at once: npos, a blank line, and a
        // character found only on a later line.
        if (k < lineEnd && bare[k] == '#') {
            k = bare.find_first_not_of(" \t", k + 1);
            if (k < lineEnd && bare.compare(k, 7, "include") == 0)
                std::fill(bare.begin() + static_cast<std::ptrdiff_t>(lineStart),
                          bare.begin() + static_cast<std::ptrdiff_t>(lineEnd), ' ');
        }
        lineStart = lineEnd + 1;
    }
}

// The line counts from 1. Numbers and punctuation have identifier false, so they can be neither a
// called name nor the type before one.
struct Token {
    std::string text;
    int line = 0;
    bool identifier = false;
};

std::vector<Token> Tokenize(const std::string& bare) {
    std::vector<Token> tokens;
    int line = 1;
    std::size_t i = 0;
    while (i < bare.size()) {
        const char c = bare[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
        } else if (IsIdentifierChar(c)) {
            std::size_t end = i;
            // A word that begins with a digit also takes dots, so 1.5f is one token and its dot is
            // not mistaken for member access.
            while (end < bare.size() &&
                   (IsIdentifierChar(bare[end]) || (std::isdigit(c) && bare[end] == '.')))
                ++end;
            tokens.push_back({bare.substr(i, end - i), line, !std::isdigit(static_cast<unsigned char>(c))});
            i = end;
        } else if (bare.compare(i, 2, "::") == 0 || bare.compare(i, 2, "->") == 0 ||
                   bare.compare(i, 2, "&&") == 0) {
            // These pairs become one token because the rules in IsFreeCall look at the single
            // token before a name. A ">>" stays two tokens, so nested template arguments still end
            // in ">".
            tokens.push_back({bare.substr(i, 2), line, false});
            i += 2;
        } else {
            tokens.push_back({std::string(1, c), line, false});
            ++i;
        }
    }
    return tokens;
}

// Words after which a name followed by '(' is still a call, not a declaration.
const std::set<std::string>& CallKeywords() {
    // Without this list "return open(" would look like a type followed by a declared name, and the
    // call would go unnoticed.
    static const std::set<std::string> kKeywords = {"return", "co_return", "co_await", "co_yield", "throw",
                                                    "else",   "do",        "case",     "not",      "and",
                                                    "or",     "sizeof",    "decltype", "noexcept"};
    return kKeywords;
}

// The C library's file and process functions as the C++ library declares them in std, where
// std::name is the same call; std::remove also names an algorithm, told apart by its arguments.
const std::set<std::string>& StdCNames() {
    static const std::set<std::string> kNames = {"fopen",  "freopen", "tmpfile", "tmpnam",
                                                 "rename", "remove",  "system",  "getenv"};
    return kNames;
}

// The number of arguments of the call whose '(' is tokens[open].
int ArgumentCount(const std::vector<Token>& tokens, std::size_t open) {
    // Only commas at depth 1 separate the arguments: in f(a, g(b, c)) the comma inside g lies at
    // depth 2, so the count is 2. The flag tells f() with none from f(a) with one, as neither has
    // a comma.
    int depth = 0;
    int commas = 0;
    bool any = false;
    for (std::size_t k = open; k < tokens.size(); ++k) {
        const std::string& t = tokens[k].text;
        if (t == "(" || t == "[" || t == "{") {
            ++depth;
        } else if (t == ")" || t == "]" || t == "}") {
            if (--depth == 0)
                break;
        } else if (depth == 1) {
            any = true;
            if (t == ",")
                ++commas;
        }
    }
    return any ? commas + 1 : 0;
}

// Whether the token can end a type, as in "int read(" or "vector<int> read(", which makes the
// following name a declared one.
bool IsDeclaratorStart(const Token& token) {
    return (token.identifier && CallKeywords().count(token.text) == 0) || token.text == ">";
}

// Whether the identifier tokens[i], followed by '(', is a free call of the function of that name.
bool IsFreeCall(const std::vector<Token>& tokens, std::size_t i) {
    if (i == 0)
        return true;
    const Token& before = tokens[i - 1];
    // Member calls and destructors name something of a class, not the system's function.
    if (before.text == "." || before.text == "->" || before.text == "~")
        return false;
    if (before.text == "::") {
        if (i < 2 || !IsDeclaratorStart(tokens[i - 2]))
            return true; // ::name(, after an operator or a word such as return
        if (tokens[i - 2].text != "std" || StdCNames().count(tokens[i].text) == 0)
            return false; // a qualified name of some namespace or class
        // std::remove with one argument deletes a file, while the algorithm of that name takes a
        // range and a value.
        return tokens[i].text != "remove" || ArgumentCount(tokens, i + 1) == 1;
    }
    // After a type the sign belongs to a declaration, as in "char* read(". After an operator or a
    // word such as return it applies to the result of a call, as in "= *read(".
    if (before.text == "*" || before.text == "&" || before.text == "&&")
        return i < 2 || !IsDeclaratorStart(tokens[i - 2]);
    // A type before the name makes it a declaration, as in "int read(". Anything else, such as
    // '=', '(' or return, leaves a call.
    return !IsDeclaratorStart(before);
}

// Names the file declares for itself (a variable, a parameter, a lambda): a use of the name that is
// neither a call nor qualified.
std::set<std::string> LocalNames(const std::vector<Token>& tokens, const std::set<std::string>& names) {
    // What follows a declared name: an initializer, the next parameter, the end of a parameter
    // list or statement, an array bound, a structured binding's end or a brace initializer.
    static const std::set<std::string> kAfterLocal = {"=", ",", ")", ";", "[", "]", "{"};
    // A member, a qualified name, or a type such as "struct stat" is no local variable and must
    // not hide the calls of that name.
    static const std::set<std::string> kNotLocalBefore = {".",     "->",   "::",   "struct",
                                                          "class", "enum", "union"};
    std::set<std::string> locals;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (!tokens[i].identifier || names.count(tokens[i].text) == 0)
            continue;
        if (kAfterLocal.count(tokens[i + 1].text) == 0)
            continue;
        // "= &open;" takes the address of the function and declares nothing, while in "File&
        // open," the sign follows a type and open is a parameter.
        if (i > 0 && (kNotLocalBefore.count(tokens[i - 1].text) != 0 ||
                      (tokens[i - 1].text == "&" && i > 1 && !IsDeclaratorStart(tokens[i - 2]))))
            continue;
        locals.insert(tokens[i].text);
    }
    return locals;
}

struct Include {
    std::string path;
    bool quoted = false;
    int line = 0;
};

// Needs the text in which literals keep their contents, since a quoted path is one. Comments are
// blank there already, so an include that is commented out is not found.
std::vector<Include> FindIncludes(const std::string& code) {
    std::vector<Include> includes;
    std::istringstream in(code);
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        std::size_t k = text.find_first_not_of(" \t");
        if (k == std::string::npos || text[k] != '#')
            continue;
        k = text.find_first_not_of(" \t", k + 1);
        // The search for '#' and for the word are separate steps because blanks may stand before
        // and after the '#'.
        if (k == std::string::npos || text.compare(k, 7, "include") != 0)
            continue;
        k = text.find_first_not_of(" \t", k + 7);
        // An include whose name comes from a macro has neither a quote nor a bracket here and is
        // passed over.
        if (k == std::string::npos || (text[k] != '"' && text[k] != '<'))
            continue;
        const char close = text[k] == '"' ? '"' : '>';
        const std::size_t end = text.find(close, k + 1);
        if (end != std::string::npos)
            includes.push_back({text.substr(k + 1, end - k - 1), close == '"', line});
    }
    return includes;
}

// Tidies the path by its text alone, without touching the disk, and writes it with '/' on every
// platform. The keys of the layer maps are compared with this form, so manifest folders have to be
// written the same way.
std::string Normal(const fs::path& path) {
    return path.lexically_normal().generic_string();
}

// One run over a tree. It refers to the caller's layers and rules instead of copying them, so both
// must outlive it, and it collects findings and used allowances as it goes. Run hands the findings
// away, so each object serves for one run.
class TreeCheck {
public:
    TreeCheck(const fs::path& root, const std::vector<Layer>& layers, const Rules& rules)
        : root_(root), layers_(layers), rules_(rules) {
        // The maps point into the caller's vector, which must not change while this object is in
        // use. If two layers share a folder or a prefix, the later one takes the entry.
        for (const Layer& layer : layers_) {
            byFolder_[layer.folder] = &layer;
            byPrefix_[layer.prefix] = &layer;
        }
    }

    std::vector<Finding> Run() {
        for (const std::string& owned : rules_.ownedRoots)
            CheckOwnership(owned);
        for (const Layer& layer : layers_)
            CheckLayer(layer);
        for (std::size_t k = 0; k < rules_.allowed.size(); ++k) {
            if (usedAllowances_.count(k) == 0)
                Add(rules_.allowed[k].file, 0,
                    "is allowed to call " + rules_.allowed[k].name +
                        "(), which it no longer does: drop the entry");
        }
        // Ordering by file, line and text makes the result independent of the order in which the
        // checks ran.
        std::sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
            return std::tie(a.file, a.line, a.text) < std::tie(b.file, b.line, b.text);
        });
        return std::move(findings_);
    }

private:
    void Add(const std::string& file, int line, const std::string& text) {
        findings_.push_back({file, line, text});
    }

    // Looks for folders below an owned root that hold sources but are not a layer's folder. The
    // match is exact, so a subfolder of a library needs a record of its own.
    void CheckOwnership(const std::string& owned) {
        const fs::path base = root_ / owned;
        std::error_code error;
        // A root that does not exist in this tree is skipped without a finding.
        if (!fs::is_directory(base, error))
            return;
        // Keeps a folder with many sources from being reported once for each of them.
        std::set<std::string> reported;
        // The error code forms are used so that a failing directory access ends the walk instead
        // of throwing.
        for (auto it = fs::recursive_directory_iterator(base, error); !error && it != fs::end(it);
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (it->is_directory() && (name == "node_modules" || name.starts_with("."))) {
                // Skipping the entry alone would still let the iterator descend into the folder.
                it.disable_recursion_pending();
                continue;
            }
            if (!it->is_regular_file() || !IsSourceFile(it->path()))
                continue;
            const std::string folder = Normal(it->path().parent_path().lexically_relative(root_));
            if (byFolder_.count(folder) == 0 && reported.insert(folder).second)
                Add(folder, 0, "holds sources but no library: its CMakeLists.txt records none");
        }
    }

    // More than a question: a match also marks the entry as used, which keeps Run from reporting
    // it as stale. Only the first matching entry is marked, so a repeated one is reported.
    bool Allowed(const std::string& file, const std::string& name) {
        for (std::size_t k = 0; k < rules_.allowed.size(); ++k) {
            if (rules_.allowed[k].file == file && rules_.allowed[k].name == name) {
                usedAllowances_.insert(k);
                return true;
            }
        }
        return false;
    }

    // Only layers within the scope are restricted, and there just the listed ones may call the
    // system. With scope "a" and system layer "a/b", the folder "a/b/c" may, "a/c" may not, and
    // "d" may because it lies outside.
    bool MayCallOs(const Layer& layer) const {
        const auto below = [&](const std::string& folder) { return IsAtOrBelow(layer.folder, folder); };
        return std::none_of(rules_.osCallScope.begin(), rules_.osCallScope.end(), below) ||
               std::any_of(rules_.osLayers.begin(), rules_.osLayers.end(), below);
    }

    void CheckLayer(const Layer& layer) {
        std::error_code error;
        std::vector<fs::path> files;
        // Not recursive: a subfolder with sources counts as a layer of its own, and its files must
        // not be judged by this one's dependencies.
        for (auto it = fs::directory_iterator(root_ / layer.folder, error); !error && it != fs::end(it);
             it.increment(error)) {
            if (it->is_regular_file() && IsSourceFile(it->path()))
                files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files)
            CheckFile(layer, file);
    }

    void CheckFile(const Layer& layer, const fs::path& file) {
        const std::string relative = Normal(file.lexically_relative(root_));
        const StrippedSource source = Strip(ReadFile(file));
        for (const Include& include : FindIncludes(source.code))
            CheckInclude(layer, file, relative, include);
        // The includes are checked before this, so layers that may call the system still have to
        // name their dependencies. An allowance for a file in such a layer is never looked up and
        // ends up reported as stale.
        if (MayCallOs(layer))
            return;
        for (const OsCall& call : FindOsCalls(source.bare)) {
            if (!Allowed(relative, call.name))
                Add(relative, call.line,
                    "calls " + call.name + "() of the operating system: only the layers below (" +
                        OsLayerList() + ") may; give the layer a function for it");
        }
    }

    std::string OsLayerList() const {
        std::string list;
        for (const std::string& folder : rules_.osLayers)
            list += (list.empty() ? "" : ", ") + folder + "/";
        return list;
    }

    // The library that holds the included header, or nothing for a header of the system.
    std::optional<std::string> Owner(const fs::path& file, const Include& include) const {
        // There are three outcomes: a library's name, the empty text for a quoted header that
        // nothing recorded holds, and no value for a header taken to be the system's. CheckInclude
        // treats each of them differently.
        const fs::path included(include.path);
        if (include.quoted) {
            // A quoted include is first looked for beside the including file, as compilers do. The
            // file must really exist there, otherwise the same text may still match a layer's
            // prefix below.
            const fs::path beside = (file.parent_path() / included).lexically_normal();
            const std::string besideFolder = Normal(beside.parent_path().lexically_relative(root_));
            const auto local = byFolder_.find(besideFolder);
            if (local != byFolder_.end() && fs::exists(beside))
                return local->second->name;
        }
        const auto prefixed = byPrefix_.find(Normal(included.parent_path()));
        // A header without a folder, such as <vector>, has the empty parent path. The second test
        // keeps it from matching a layer recorded with an empty prefix.
        if (prefixed != byPrefix_.end() && !included.parent_path().empty())
            return prefixed->second->name;
        for (const ExternalHeaders& external : rules_.externals) {
            // An entry ending in '/' stands for all headers below that folder, any other for
            // exactly one header.
            const bool folder = external.include.ends_with('/');
            if (folder ? include.path.starts_with(external.include) : include.path == external.include)
                return external.target;
        }
        if (include.quoted)
            return "";
        return std::nullopt;
    }

    // Judges one include by its owner, with at most one finding. System headers and the layer's
    // own headers need no dependency, a private dependency serves only the layer's source files,
    // and a public one serves its headers too.
    void CheckInclude(const Layer& layer, const fs::path& file, const std::string& relative,
                      const Include& include) {
        const std::optional<std::string> owner = Owner(file, include);
        if (!owner || *owner == layer.name)
            return;
        const std::string shown = include.quoted ? "\"" + include.path + "\"" : "<" + include.path + ">";
        if (owner->empty()) {
            Add(relative, include.line, "includes " + shown + ", which no recorded library holds");
            return;
        }
        const auto named = [&](const std::vector<std::string>& deps) {
            return std::find(deps.begin(), deps.end(), *owner) != deps.end();
        };
        // The return below applies to source files as well, so a private dependency does not go on
        // to the test for public ones.
        if (named(layer.privateDeps)) {
            if (IsHeader(file))
                Add(relative, include.line,
                    "a header of " + layer.name + " includes " + shown + " of " + *owner + ", which " +
                        layer.name + " links PRIVATE: its consumers would not see it; move " + *owner +
                        " to DEPENDS");
            return;
        }
        if (!named(layer.publicDeps))
            Add(relative, include.line,
                "includes " + shown + " of " + *owner + ", which the DEPENDS of " + layer.name +
                    " does not name");
    }

    fs::path root_;
    const std::vector<Layer>& layers_;
    const Rules& rules_;
    // Both maps lead to the same layers: by folder for headers beside a file and for ownership, by
    // prefix for the path as written in an include.
    std::map<std::string, const Layer*> byFolder_;
    std::map<std::string, const Layer*> byPrefix_;
    // Positions in the rules' list of allowances, filled by Allowed and read at the end of Run.
    std::set<std::size_t> usedAllowances_;
    std::vector<Finding> findings_;
};

} // namespace

// Reads one layer from each line and gives up at the first bad one, with the reason in error,
// which is otherwise left alone. Name and folder must be filled, the prefix and both lists may be
// empty: "io|src/io|io||" is a layer without dependencies.
std::optional<std::vector<Layer>> ReadManifest(std::istream& in, std::string& error) {
    std::vector<Layer> layers;
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        // Counted before empty lines are skipped, so the number in the message is the line's place
        // in the file.
        ++line;
        if (text.empty())
            continue;
        const std::vector<std::string> fields = Split(text, '|');
        if (fields.size() != 5 || fields[0].empty() || fields[1].empty()) {
            error = "line " + std::to_string(line) + " is not name|folder|prefix|public|private: " + text;
            return std::nullopt;
        }
        layers.push_back({fields[0], fields[1], fields[2], NonEmpty(Split(fields[3], ',')),
                          NonEmpty(Split(fields[4], ','))});
    }
    return layers;
}

const std::vector<std::string>& OsCallNames() {
    // Only names are compared, and several of them are also common words for methods and
    // variables. Adding one relies on IsFreeCall and LocalNames to keep those uses from being
    // reported.
    static const std::vector<std::string> kNames = {
        // Files and folders.
        "open", "openat", "openat2", "creat", "read", "write", "pread", "pwrite", "preadv", "pwritev",
        "readv", "writev", "close", "close_range", "lseek", "fsync", "fdatasync", "ftruncate", "truncate",
        "fallocate", "posix_fallocate", "sendfile", "copy_file_range", "splice", "dup", "dup2", "dup3",
        "fcntl", "ioctl", "flock", "lockf", "stat", "fstat", "lstat", "fstatat", "statx", "statfs", "fstatfs",
        "statvfs", "fstatvfs", "access", "faccessat", "chdir", "fchdir", "getcwd", "mkdir", "mkdirat",
        "rmdir", "unlink", "unlinkat", "rename", "renameat", "renameat2", "link", "linkat", "symlink",
        "symlinkat", "readlink", "readlinkat", "realpath", "chmod", "fchmod", "fchmodat", "chown", "fchown",
        "lchown", "utime", "utimes", "utimensat", "futimens", "opendir", "fdopendir", "readdir", "closedir",
        "scandir", "nftw", "mkstemp", "mkostemp", "mkdtemp", "tmpfile", "tmpnam", "fopen", "fdopen",
        "freopen", "remove", "umask", "sync", "syncfs", "inotify_init", "inotify_init1", "inotify_add_watch",
        "mmap", "munmap", "mprotect", "msync", "madvise", "mremap", "memfd_create", "shm_open", "shm_unlink",
        // Processes, users and the environment.
        "getpid", "getppid", "gettid", "getuid", "geteuid", "getgid", "getegid", "setuid", "setgid", "kill",
        "killpg", "fork", "vfork", "execv", "execve", "execvp", "execvpe", "execl", "execle", "execlp",
        "fexecve", "posix_spawn", "posix_spawnp", "wait", "waitpid", "waitid", "wait4", "pidfd_open",
        "pidfd_send_signal", "_exit", "_Exit", "setsid", "setpgid", "prctl", "system", "popen", "pclose",
        "getenv", "secure_getenv", "setenv", "unsetenv", "putenv", "clearenv", "sysconf", "getrlimit",
        "setrlimit", "getpwuid", "getpwuid_r", "getpwnam", "getgrnam", "uname", "gethostname", "dlopen",
        "dlsym", "dlclose", "syscall", "sigaction", "signal", "sigprocmask", "pthread_sigmask",
        // Sockets, pipes and waiting on descriptors.
        "socket", "socketpair", "bind", "connect", "listen", "accept", "accept4", "send", "sendto", "sendmsg",
        "recv", "recvfrom", "recvmsg", "shutdown", "getsockopt", "setsockopt", "getsockname", "getpeername",
        "getaddrinfo", "pipe", "pipe2", "poll", "ppoll", "select", "epoll_create1", "epoll_ctl", "epoll_wait",
        "eventfd", "timerfd_create"};
    return kNames;
}

// Goes through the text once and adds one character to both outputs for each one read, so
// positions and line breaks agree between them. Literals have to be recognised along with
// comments, since "//" inside a string starts no comment and a quote inside a comment starts no
// string.
StrippedSource Strip(const std::string& text) {
    StrippedSource out;
    out.code.reserve(text.size());
    out.bare.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*')) {
            const bool line = text[i + 1] == '/';
            std::size_t end = line ? text.find('\n', i) : text.find("*/", i + 2);
            end = end == std::string::npos ? text.size() : (line ? end : end + 2);
            for (std::size_t k = i; k < end; ++k) {
                const char kept = text[k] == '\n' ? '\n' : ' ';
                out.code += kept;
                out.bare += kept;
            }
            i = end;
        } else if (c == '"') {
            const std::string prefix = WordBefore(text, i);
            // The whole word before the quote must be a raw prefix. A macro whose name merely ends
            // in R is followed by an ordinary literal.
            const bool raw =
                !prefix.empty() && prefix.back() == 'R' &&
                (prefix == "R" || prefix == "LR" || prefix == "uR" || prefix == "UR" || prefix == "u8R");
            i = raw ? CopyRawLiteral(text, i, out.code, out.bare) : CopyLiteral(text, i, out.code, out.bare);
        } else if (c == '\'') {
            // In 1'000 the word before the quote is 1, which is no literal prefix, so the quote
            // separates digits. Taking it for an opening quote would blank the code behind it up
            // to the end of the line.
            const std::string prefix = WordBefore(text, i);
            if (prefix.empty() || prefix == "L" || prefix == "u" || prefix == "U" || prefix == "u8") {
                i = CopyLiteral(text, i, out.code, out.bare);
            } else { // a digit separator: 1'000
                out.code += c;
                out.bare += ' ';
                ++i;
            }
        } else {
            out.code += c;
            out.bare += c;
            ++i;
        }
    }
    // Applies to the bare text only, as FindIncludes still needs these lines in the other one.
    BlankIncludeLines(out.bare);
    return out;
}

// Expects the bare text from Strip, as words in comments or strings would otherwise count as
// calls. A hit is a listed name directly followed by '(' that is not a local name and stands where
// a free call can.
std::vector<OsCall> FindOsCalls(const std::string& bare) {
    static const std::set<std::string> kNames(OsCallNames().begin(), OsCallNames().end());
    const std::vector<Token> tokens = Tokenize(bare);
    const std::set<std::string> locals = LocalNames(tokens, kNames);
    std::vector<OsCall> calls;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (!tokens[i].identifier || tokens[i + 1].text != "(" || kNames.count(tokens[i].text) == 0)
            continue;
        // Works for the whole file, not by scope: once a name is declared as a variable or
        // parameter anywhere in it, none of its calls there are reported.
        if (locals.count(tokens[i].text) != 0)
            continue;
        if (IsFreeCall(tokens, i))
            calls.push_back({tokens[i].text, tokens[i].line});
    }
    return calls;
}

std::vector<Finding> CheckTree(const fs::path& sourceRoot, const std::vector<Layer>& layers,
                               const Rules& rules) {
    // The temporary lives until the end of this statement, and its findings are moved out before
    // it goes, so the references it holds to the arguments stay valid throughout.
    return TreeCheck(sourceRoot, layers, rules).Run();
}

} // namespace layers

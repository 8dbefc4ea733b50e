// The highlighting corpus of the benchmarks: the compiler's own standard-library headers (about
// 20 MB; a generated C-like text where they are missing) as paragraphs, and the C-like keyword and
// start-stop lists it is highlighted with, shared by the highlighting and export benchmarks.
#pragma once

#include "editor/VelinEdit.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace velin::bench {

// Being set is what counts, whatever the value, so VELIN_BENCH_SMOKE=0 turns it on too.
inline bool Smoke() {
    return std::getenv("VELIN_BENCH_SMOKE") != nullptr;
}

// Joins whole files until the text reaches Target, so the result can run past it by part of the
// last file. Empty when none of the directories exists, which Corpus takes as the sign to generate
// a text.
inline std::string HeaderCorpus(size_t Target) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    // Tried in this order, and the break below stops at the first one that exists, so headers of
    // two versions are never mixed.
    for (const char* dir : {"/usr/include/c++/14", "/usr/include/c++/13", "/usr/include/c++/12"}) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) continue;
        // With the error_code forms a directory that cannot be opened or read ends the walk
        // instead of throwing; the files found so far are kept.
        for (auto it = fs::recursive_directory_iterator(dir, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec)) files.push_back(it->path());
        break;
    }
    // The order of a directory walk is unspecified; sorting gives the same text on every run over
    // the same headers.
    std::sort(files.begin(), files.end());
    std::string text;
    // Files are repeated when one pass is too short: 5 MB of headers reach a Target of 20 MB in
    // four rounds. The limit of 16 ends the loop when the files are empty or unreadable, and the
    // text may then be shorter than Target.
    for (int round = 0; !files.empty() && text.size() < Target && round < 16; ++round) {
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (text.size() >= Target) break;
        }
    }
    return text;
}

// C-like lines with comments, strings, preprocessor lines and keywords, where no headers exist.
inline std::string GeneratedCorpus(size_t Target) {
    static const char* const words[] = {
        "int", "x", "if",  "(",  ")",      "return", "value", "const", "auto", "template",
        "<",   ">", "std", "::", "vector", "for",    ";",     "{",     "}"};
    // A fixed seed, and a generator whose sequence the standard defines, give the same text on
    // every run.
    std::mt19937 rng(7);
    std::string text;
    while (text.size() < Target) {
        // Cases 0 to 3 come up about one time in six each, and the lines of words about two times
        // in six.
        switch (rng() % 6) {
        case 0:
            text += "// a line comment with if and while\n";
            break;
        case 1:
            text += "/* a block comment\n   over two lines */\n";
            break;
        case 2:
            text += "#include \"header.h\"\n";
            break;
        case 3:
            text += "  const char* s = \"a string with for\";\n";
            break;
        default:
            for (int i = 0; i < 10; ++i) text += std::string(words[rng() % std::size(words)]) + " ";
            text += "\n";
        }
    }
    // Pieces are added whole, so the text can be a little longer than Target, and it ends with a
    // line break unless Target is 0.
    return text;
}

// The corpus of Target bytes; Headers tells which kind it is.
inline std::string Corpus(size_t Target, bool& Headers) {
    std::string text = HeaderCorpus(Target);
    // Headers is only an output; its value on entry is ignored.
    Headers = !text.empty();
    if (!Headers) text = GeneratedCorpus(Target);
    return text;
}

// Splits at '\n' and drops every '\r'. "a\r\nb\n" gives "a", "b" and an empty paragraph; an empty
// Text gives one empty paragraph.
inline std::vector<UnicodeString> Paragraphs(const std::string& Text) {
    std::vector<UnicodeString> pars;
    size_t start = 0;
    // The <= lets a final line break produce its empty last paragraph. After the last piece start
    // is Text.size() + 1, which ends the loop.
    while (start <= Text.size()) {
        size_t end = Text.find('\n', start);
        if (end == std::string::npos) end = Text.size();
        UnicodeString par;
        par.reserve(end - start);
        // Each byte becomes one character with no UTF-8 decoding, so a two-byte sequence counts as
        // two characters. The cast to uint8_t keeps bytes from 0x80 up from being sign-extended
        // where char is signed.
        for (size_t i = start; i < end; ++i)
            if (Text[i] != '\r') par += WideChar(uint8_t(Text[i]));
        pars.push_back(std::move(par));
        start = end + 1;
    }
    return pars;
}

// Skip: the first keywords left out, so that two editors can have lists of their own.
inline void SetUpLists(TVelinEdit& Edit, size_t Skip = 0) {
    // Skip counts from the front of this table: 3 leaves out alignas, alignof and asm and starts
    // at auto. Reordering it changes which words an editor with a Skip lacks.
    static const char16_t* const keywords[] = {
        u"alignas",       u"alignof",     u"asm",       u"auto",      u"bool",         u"break",
        u"case",          u"catch",       u"char",      u"char8_t",   u"char16_t",     u"char32_t",
        u"class",         u"concept",     u"const",     u"consteval", u"constexpr",    u"constinit",
        u"const_cast",    u"continue",    u"co_await",  u"co_return", u"co_yield",     u"decltype",
        u"default",       u"delete",      u"do",        u"double",    u"dynamic_cast", u"else",
        u"enum",          u"explicit",    u"export",    u"extern",    u"false",        u"float",
        u"for",           u"friend",      u"goto",      u"if",        u"inline",       u"int",
        u"long",          u"mutable",     u"namespace", u"new",       u"noexcept",     u"nullptr",
        u"operator",      u"private",     u"protected", u"public",    u"register",     u"reinterpret_cast",
        u"requires",      u"return",      u"short",     u"signed",    u"sizeof",       u"static",
        u"static_assert", u"static_cast", u"struct",    u"switch",    u"template",     u"this",
        u"thread_local",  u"throw",       u"true",      u"try",       u"typedef",      u"typeid",
        u"typename",      u"union",       u"unsigned",  u"using",     u"virtual",      u"void",
        u"volatile",      u"wchar_t",     u"while"};
    TKeywordList& list = *Edit.Keywords();
    list.BeginUpdate();
    // A Skip beyond the table adds no keyword at all.
    for (size_t k = std::min(Skip, std::size(keywords)); k < std::size(keywords); ++k)
        list.AddKeyWord(keywords[k], {woMatchCase, woWholeWordsOnly}, {vfsBold}, 1, crDefault, clNone,
                        clNavy);
    list.EndUpdate();
    // Skip does not apply here: every editor gets the same four keys. Of these only the block
    // comment passes false as the last argument, being the one that runs over line ends.
    TStartStopKeyList& keys = *Edit.StartStopKeys();
    keys.AddStartStopKey(u"\"", u"\"", {woMatchCase}, {}, 2, crDefault, clNone, clGreen, true);
    keys.AddStartStopKey(u"//", u"", {woMatchCase}, {vfsItalic}, 3, crDefault, clNone, clGray, true);
    keys.AddStartStopKey(u"/*", u"*/", {woMatchCase}, {vfsItalic}, 3, crDefault, clNone, clGray, false);
    keys.AddStartStopKey(u"#", u"", {woMatchCase}, {}, 0, crDefault, clNone, clMaroon, true);
}

} // namespace velin::bench

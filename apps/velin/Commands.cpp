// export, dump and stats.
#include "apps/velin/Commands.h"

#include "apps/common/Document.h"
#include "apps/velin/Output.h"
#include "apps/velin/Progress.h"
#include "output/VelinToFormat.h"
#include "platform/SysUtils.h"
#include "support/AttributeDump.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velin::app {

namespace fs = std::filesystem;

namespace {

// Share of a file's progress taken by loading and highlighting; the export takes the rest.
constexpr double PrepareShare = 0.6;

// The line is put together first and handed over in one write, past the buffers of stdio. A
// failure is ignored, as there is nowhere left to report it.
void Report(const std::string& Message) {
    const std::string line = "velin: " + Message + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

// Gives one weight per input, in the order of Inputs, because the bar is later addressed by the
// input's index. A regular file weighs its size in bytes; standard input, a pipe or a file that
// cannot be examined weighs 1. A missing file is no error here: it shows up when the input is
// opened.
std::vector<int64_t> InputWeights(const std::vector<std::string>& Inputs) {
    std::vector<int64_t> weights;
    for (const std::string& path : Inputs) {
        struct stat info {};
        weights.push_back(
            path != "-" && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : 1);
    }
    return weights;
}

bool ProgressWanted() {
    return ::isatty(STDERR_FILENO) == 1;
}

// The language of each input.
std::vector<std::shared_ptr<const TLanguage>> InputLanguages(const TOptions& Options, TLanguages& Languages,
                                                             const TLanguageChoice& Choice) {
    // Keeps the order of Inputs, so that entry i belongs to input i. An entry is null when --lang
    // none was given.
    std::vector<std::shared_ptr<const TLanguage>> languages;
    for (const std::string& path : Options.Inputs)
        languages.push_back(Choice.ByExtension ? Languages.ForFile(path) : Choice.Given);
    return languages;
}

// The extension is added, not exchanged: "src/a.c" gives "a.c.html" and "src/a.h" gives
// "a.h.html", so the two do not meet in one output folder.
std::string OutputName(const std::string& Input, const std::string& Extension) {
    return Input == "-" ? "stdin" + Extension : fs::path(Input).filename().string() + Extension;
}

// Where each input's export goes; "-" is standard output.
std::vector<std::string> ExportTargets(const TOptions& Options) {
    const std::string extension = Options.Format == TExportFormat::Html ? ".html" : ".rtf";
    const std::vector<std::string>& inputs = Options.Inputs;
    // The first reader would use up standard input and leave nothing for a second.
    if (std::count(inputs.begin(), inputs.end(), std::string("-")) > 1)
        throw TUsageError("standard input can be read only once");
    std::vector<std::string> targets;
    const std::string& out = Options.Output;
    std::error_code ec;
    if (out.empty()) {
        for (const std::string& input : inputs) targets.push_back(input == "-" ? "-" : input + extension);
    } else if (out == "-") {
        if (inputs.size() > 1) throw TUsageError("-o - writes one input only; give a folder for several");
        targets.push_back("-");
    } else if (fs::is_directory(out, ec) || out.back() == '/') {
        // A trailing slash says that a folder is meant, so a missing one is an error and is not
        // taken for a file name.
        if (!fs::is_directory(out, ec)) throw TUsageError(out + ": no such folder");
        // Only the last part of each path is kept, so "a/x.c" and "b/x.c" both lead to "x.c.html"
        // here; the check for duplicates below catches that.
        for (const std::string& input : inputs)
            targets.push_back((fs::path(out) / OutputName(input, extension)).string());
    } else {
        if (inputs.size() > 1)
            throw TUsageError("-o " + out + " names one file; give a folder for several inputs");
        targets.push_back(out);
    }
    // Brings paths to one absolute spelling, so that "x.c" and "./x.c" compare equal. The weak
    // form is needed because an output may not exist yet. If the path cannot be resolved, it is
    // compared as given.
    const auto key = [&ec](const std::string& Path) {
        const std::string canonical = fs::weakly_canonical(fs::absolute(Path, ec), ec).string();
        return canonical.empty() ? Path : canonical;
    };
    std::set<std::string> sources;
    for (const std::string& input : inputs)
        if (input != "-") sources.insert(key(input));
    std::set<std::string> seen;
    // Every target is checked before the first one is opened, so a refused command line leaves no
    // output behind.
    for (const std::string& target : targets) {
        if (target == "-") continue;
        // Catches "-o a.c a.c", and also an output that would replace a different input of the
        // same run.
        if (sources.count(key(target)) != 0)
            throw TUsageError(target + " is an input; it would be overwritten");
        if (!seen.insert(key(target)).second) throw TUsageError("two inputs would be written to " + target);
    }
    return targets;
}

// Exports one input into Job (replacing what it held); an empty string when done, else the
// message.
std::string ExportOne(const TOptions& Options, const std::string& Input, const std::string& Target,
                      const TLanguage* Language, int KeywordThreads, TProgressBar& Bar, size_t Index,
                      TExportJob& Job) {
    // The exporter goes first because it refers to the editor inside the document. Dropping both
    // before the next load means that a worker holds one input at a time.
    Job.Exporter.reset();
    Job.Document.reset();
    try {
        Job.Document = std::make_unique<TDocument>(Input);
        TDocument& document = *Job.Document;
        // Scales the load into the first part of this input's share: a load half done reports 0.5
        // * 0.6 = 0.3. The rest is added in one step when the export is over.
        const TFractionEvent progress = [&Bar, Index](double Fraction) {
            Bar.Set(Index, Fraction * PrepareShare);
        };
        document.Load(Language, Bar.Enabled() ? progress : TFractionEvent(), KeywordThreads);
        std::unique_ptr<TVelinToFormattedText>& exporter = Job.Exporter;
        if (Options.Format == TExportFormat::Html) {
            auto html = std::make_unique<TVelinToHTML>(nullptr);
            html->SetTitle(
                Utf8ToUtf16(Input == "-" ? std::string("stdin") : fs::path(Input).filename().string()));
            exporter = std::move(html);
        } else {
            exporter = std::make_unique<TVelinToRTF>(nullptr);
        }
        exporter->SetVelinEdit(&document.Edit());
        // HTML is UTF-8 after its byte-order mark, the one declaration of the encoding a reader
        // finds in the document (RTF never gets one).
        if (Target == "-") {
            TFdStream out(STDOUT_FILENO, "<stdout>");
            exporter->SaveToStream(out, true, true);
        } else {
            // The text goes to a temporary file. If saving throws, out is destroyed without
            // Commit, which removes that file and leaves an existing target as it was.
            TReplacingFile out(Target);
            exporter->SaveToStream(out.Stream(), true, true);
            out.Commit();
        }
        Bar.Set(Index, 1.0);
        return {};
    } catch (const std::exception& e) {
        // A failed input counts as finished too, otherwise the bar would stop short of its end.
        Bar.Set(Index, 1.0);
        return e.what();
    }
}

} // namespace

// A list file comes before a name. "none" is a reserved name: it leaves Given null and turns the
// extension off, so nothing is highlighted. With neither option the defaults stand and the
// extension decides.
TLanguageChoice ChooseLanguage(const TOptions& Options, TLanguages& Languages) {
    TLanguageChoice choice;
    if (!Options.Lists.empty()) {
        choice.Given = ReadListFile(Options.Lists);
        choice.ByExtension = false;
    } else if (Options.Lang == "none") {
        choice.ByExtension = false;
    } else if (!Options.Lang.empty()) {
        choice.Given = Languages.ByName(Options.Lang);
        choice.ByExtension = false;
    }
    return choice;
}

bool WriteStandardOutput(const std::string& Text) {
    try {
        TFdStream out(STDOUT_FILENO, "<stdout>");
        out.WriteBuffer(Text.data(), int64_t(Text.size()));
        return true;
    } catch (const std::exception& e) {
        Report(e.what());
        return false;
    }
}

int RunExport(const TOptions& Options, TLanguages& Languages, const TLanguageChoice& Choice,
              std::vector<TExportJob>& Kept) {
    // Targets and languages are settled on this thread before the workers start. A usage error
    // therefore leaves before any output is written, and the workers never touch Languages.
    const std::vector<std::string> targets = ExportTargets(Options);
    const auto languages = InputLanguages(Options, Languages, Choice);
    const size_t count = Options.Inputs.size();
    TProgressBar bar(InputWeights(Options.Inputs), ProgressWanted());
    std::vector<std::string> failures(count);
    std::atomic<size_t> next{0};
    // Each input gets an editor of its own on the thread that takes it; the cores left over go to
    // the keyword pass of each editor.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // ParseCommandLine refuses an export without inputs, so count is at least 1 and the division
    // below never meets a zero.
    const size_t threads = std::min<size_t>(count, cores);
    // With 8 cores and 3 inputs there are 3 workers with 8 / 3 = 2 keyword threads each; with 16
    // cores and one input the 16 is cut to 4; with 4 cores and 10 inputs each worker gets 1.
    const int keywordThreads = int(std::clamp<size_t>(cores / threads, 1, 4));
    // Sized before the threads start, because each worker holds a reference into its own slot and
    // a later resize could move the slots.
    Kept.resize(threads);
    auto work = [&](size_t Worker) {
        // fetch_add hands out each index once, so a slow input holds up only its own worker, and
        // failures[i] has a single writer and needs no lock.
        for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1))
            failures[i] = ExportOne(Options, Options.Inputs[i], targets[i], languages[i].get(),
                                    keywordThreads, bar, i, Kept[Worker]);
    };
    std::vector<std::thread> pool;
    // The calling thread is worker 0, so one thread fewer is started.
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work, t);
    work(0);
    // The failures may be read only after the joins.
    for (std::thread& thread : pool) thread.join();
    bar.Finish();
    int status = 0;
    // Messages come in the order of the inputs, whichever finished first. One failure sets the
    // status to 1 but does not stop the other exports.
    for (const std::string& failure : failures) {
        if (failure.empty()) continue;
        Report(failure);
        status = 1;
    }
    return status;
}

int RunDump(const TOptions& Options, TLanguages& Languages, const TLanguageChoice& Choice) {
    const auto languages = InputLanguages(Options, Languages, Choice);
    TProgressBar bar(InputWeights(Options.Inputs), ProgressWanted());
    std::string text;
    try {
        // ParseCommandLine lets dump and stats through with exactly one input, so index 0 exists.
        TDocument document(Options.Inputs[0]);
        document.Load(languages[0].get(), [&bar](double Fraction) { bar.Set(0, Fraction); });
        text = DumpHighlight(*document.Edit().IParList());
    } catch (const std::exception& e) {
        // The bar is ended before the message, as both go to standard error.
        bar.Finish();
        Report(e.what());
        return 1;
    }
    bar.Finish();
    return WriteStandardOutput(text) ? 0 : 1;
}

int RunStats(const TOptions& Options) {
    TProgressBar bar(InputWeights(Options.Inputs), ProgressWanted());
    std::string text;
    try {
        TDocument document(Options.Inputs[0]);
        // No language is passed, since none of the figures depends on highlighting. Loading fills
        // the bar to 0.8 and leaves the rest for the line count.
        document.Load(nullptr, [&bar](double Fraction) { bar.Set(0, Fraction * 0.8); });
        const int64_t lines = document.LinesAt(Options.Width);
        text = "file: " + ShownName(Options.Inputs[0]) + "\n" +
               "bytes: " + std::to_string(document.ByteCount()) + "\n" +
               "paragraphs: " + std::to_string(document.Edit().ParagraphCount()) + "\n" +
               "lines: " + std::to_string(lines) + " at " + std::to_string(Options.Width) + " columns\n" +
               "characters: " + std::to_string(document.CharacterCount()) + "\n" +
               "encoding: " + document.EncodingName() + "\n" + "line breaks: " + document.LineBreakKind() +
               "\n";
    } catch (const std::exception& e) {
        bar.Finish();
        Report(e.what());
        return 1;
    }
    bar.Finish();
    return WriteStandardOutput(text) ? 0 : 1;
}

} // namespace velin::app

/*
 * RunMkdist picks a subcommand from the first argument. Each Run function parses the rest with
 * TArguments, checks counts and ranges, calls the pack, list, verify or codec code and prints what
 * it returns. A TUsageError prints its message with the usage and exits with ExitUsage, while
 * other TMkdistErrors and an out-of-memory failure print a message and exit with ExitFailed. A
 * progress line appears only when stderr is a terminal.
 */
#include "tools/mkdist/cli.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>

#include "tools/mkdist/codec_commands.h"
#include "tools/mkdist/file_ops.h"
#include "tools/mkdist/list_command.h"
#include "tools/mkdist/mkdist_error.h"
#include "tools/mkdist/pack.h"
#include "tools/mkdist/pack_report.h"
#include "tools/mkdist/progress_line.h"
#include "tools/mkdist/signing.h"
#include "tools/mkdist/verify.h"

const char* const MkdistUsage =
    "usage: mkdist pack --setup SETUP.EXE --main MAIN.EXE --out DIR [--volumes N] [--disk-size BYTES]\n"
    "                   [--uninstaller NAME] [SIGNING] FILE...\n"
    "         SIGNING:  --sign-pkcs12 FILE.p12 | --sign-cert CERT.pem --sign-key KEY.pem\n"
    "                   [--sign-password-file FILE | --sign-password-env NAME] [--sign-timestamp URL]\n"
    "                   [--sign-description TEXT]\n"
    "               or  --sign-command 'VENDOR COMMAND ... {file}'\n"
    "       mkdist list SETUP.EXE\n"
    "       mkdist verify DIR [--setup SETUP.EXE] [--against FILE...]\n"
    "       mkdist encode IN OUT\n"
    "       mkdist decode --size N IN OUT\n";

namespace {

// A mistake in the command line itself: reported with the usage.
class TUsageError : public TMkdistError {
public:
    using TMkdistError::TMkdistError;
};

// Payloads smaller than this encode too quickly for a progress line to help.
constexpr size_t ProgressFrom = size_t{1} << 20;

// An empty text or one with a sign skips strtoll and leaves end null, so it is rejected. "12k"
// stops end at 'k' and fails, an out-of-range number sets errno, and Low and High are both
// allowed: with Low 1, "0" is refused.
int64_t ParseNumber(const std::string& Option, const std::string& Text, int64_t Low, int64_t High) {
    char* end = nullptr;
    errno = 0;
    const long long value = Text.empty() || Text[0] == '-' || Text[0] == '+' ? -1 : std::strtoll(Text.c_str(), &end, 10);
    if (end == nullptr || *end != '\0' || errno != 0 || value < Low || value > High)
        throw TUsageError(Option + " wants a number from " + std::to_string(Low) + " to " + std::to_string(High) +
                          ", not \"" + Text + "\"");
    return value;
}

// Options with one value each ("--name value") among positional arguments; "--" ends them.
class TArguments {
public:
    // Args[0] is the subcommand and is skipped. A value option takes the next word verbatim, even
    // one starting with "--"; a list option takes the plain words after it.
    TArguments(const std::vector<std::string>& Args, std::vector<std::string> ValueOptions,
               std::vector<std::string> ListOptions = {}) {
        bool optionsEnded = false;
        std::string* list = nullptr;  // the list option that takes the following words
        for (size_t i = 1; i < Args.size(); ++i) {
            const std::string& word = Args[i];
            if (!optionsEnded && word == "--") {
                optionsEnded = true;
                list = nullptr;
                continue;
            }
            // Only words longer than "--" count as options; single-dash words such as "-x" become
            // positional.
            if (!optionsEnded && word.size() > 2 && word.compare(0, 2, "--") == 0) {
                if (Contains(ValueOptions, word)) {
                    if (i + 1 >= Args.size()) throw TUsageError(word + " wants a value");
                    // A repeated value option is an error rather than letting the later value win.
                    if (Values.count(word) != 0) throw TUsageError(word + " is given twice");
                    Values[word] = Args[++i];
                    // A value option ends a running list, so the words after its value are
                    // positional again.
                    list = nullptr;
                    continue;
                }
                if (Contains(ListOptions, word)) {
                    // The entry is created even if no word follows, so Has reports the option and
                    // RunVerify can refuse an empty --against.
                    Lists[word];
                    // The pointer is replaced at once, so growing ListKey never leaves an older
                    // pointer in use; a repeated list option appends to the same entry.
                    list = &ListKey.emplace_back(word);
                    continue;
                }
                // Catches any unknown option starting with "--sign-pass", including
                // --sign-password-file given to a subcommand that does not take it.
                if (word.rfind("--sign-pass", 0) == 0)
                    throw TUsageError("a password on the command line can be read by every user of the machine: "
                                      "give --sign-password-file or --sign-password-env");
                throw TUsageError("unknown option " + word);
            }
            if (list != nullptr)
                Lists[*list].push_back(word);
            else
                Positional.push_back(word);
        }
    }

    // An optional option that was not given returns an empty string, the same as one given with an
    // empty value.
    std::string Value(const std::string& Option, bool Required) const {
        const auto found = Values.find(Option);
        if (found != Values.end()) return found->second;
        if (Required) throw TUsageError("missing " + Option);
        return "";
    }
    bool Has(const std::string& Option) const { return Values.count(Option) != 0 || Lists.count(Option) != 0; }
    std::vector<std::string> List(const std::string& Option) const {
        const auto found = Lists.find(Option);
        return found == Lists.end() ? std::vector<std::string>{} : found->second;
    }

    std::vector<std::string> Positional;

private:
    static bool Contains(const std::vector<std::string>& Names, const std::string& Name) {
        for (const std::string& n : Names)
            if (n == Name) return true;
        return false;
    }
    std::map<std::string, std::string> Values;
    std::map<std::string, std::vector<std::string>> Lists;
    // Keeps the list option names that list points into while the constructor runs.
    std::vector<std::string> ListKey;
};

// The encoder's progress as a line on the terminal, only when Err is one and the payload
// is large enough to wait for; cleared before anything else is printed.
class TProgressOnTerminal {
public:
    // Only the real stderr on a terminal shows progress; any other stream gets an empty callback.
    explicit TProgressOnTerminal(std::FILE* Err) : Err(Err), Enabled(Err == stderr && StderrIsTerminal()) {}

    std::function<void(size_t, size_t)> Callback() {
        if (!Enabled) return {};
        return [this](size_t Done, size_t Total) {
            // Payloads under 1 MiB show nothing; the line is created only at the first call with a
            // large payload.
            if (Total < ProgressFrom) return;
            if (!Line) Line = std::make_unique<TProgressLine>(Err, "mkdist: encoding");
            Line->Show(Done, Total);
        };
    }
    // Must be called before the report is printed, so the progress line is cleared first.
    void Done() { Line.reset(); }

private:
    std::FILE* Err;
    bool Enabled;
    std::unique_ptr<TProgressLine> Line;
};

// Any parse or signing option error is thrown before Pack starts, so a bad command line leaves no
// output folder behind.
int RunPack(const std::vector<std::string>& Args, std::FILE* Out, std::FILE* Err) {
    const TArguments args(Args, {"--setup", "--main", "--out", "--volumes", "--disk-size", "--uninstaller",
                                 "--sign-pkcs12", "--sign-cert", "--sign-key", "--sign-password-file",
                                 "--sign-password-env", "--sign-timestamp", "--sign-command", "--sign-description"});
    TPackOptions options;
    options.Setup = args.Value("--setup", true);
    options.Main = args.Value("--main", true);
    options.OutDir = args.Value("--out", true);
    if (args.Has("--volumes")) options.Volumes = static_cast<int>(ParseNumber("--volumes", args.Value("--volumes", true), 1, MaxVolumes));
    if (args.Has("--disk-size"))
        options.DiskSize = ParseNumber("--disk-size", args.Value("--disk-size", true), 1, MaxPayloadBytes);
    options.Uninstaller = args.Value("--uninstaller", false);
    options.Files = args.Positional;
    TSignOptions sign;
    sign.Pkcs12 = args.Value("--sign-pkcs12", false);
    sign.Certificate = args.Value("--sign-cert", false);
    sign.Key = args.Value("--sign-key", false);
    sign.PasswordFile = args.Value("--sign-password-file", false);
    sign.PasswordEnv = args.Value("--sign-password-env", false);
    sign.Timestamp = args.Value("--sign-timestamp", false);
    sign.Command = args.Value("--sign-command", false);
    sign.Description = args.Value("--sign-description", false);
    // The signing options are checked as a group before a signer is made from them.
    CheckSignOptions(sign);
    options.Sign = MakeSigner(sign);

    TProgressOnTerminal progress(Err);
    options.Progress = progress.Callback();
    // If Pack throws, unwinding destroys progress and its line before RunMkdist's handler prints
    // the error.
    const TPackSummary summary = Pack(options);
    progress.Done();
    std::fputs(FormatPackReport(summary).c_str(), Out);
    return ExitOk;
}

// Fails exactly where the setup would refuse to start, reporting catalog faults first, then check
// value faults, then a volume count the setup rejects.
int RunList(const std::vector<std::string>& Args, std::FILE* Out, std::FILE* Err) {
    const TArguments args(Args, {});
    if (args.Positional.size() != 1) throw TUsageError("list wants one setup program");
    const std::string& path = args.Positional[0];
    // Exactly the setup's own judgement: list fails where the setup would refuse to start.
    const TSetupData data = ReadSetupData(path);
    // The catalog is printed only when the setup carries a trailer.
    if (!data.Trailer.empty()) std::fputs(FormatCatalog(data.Catalog).c_str(), Out);
    if (data.FaultKind == TCatalogFault::Catalog) {
        std::fprintf(Err, "mkdist: %s: the setup refuses this catalog: %s\n", path.c_str(), data.Fault.c_str());
        return ExitFailed;
    }
    std::fputs(FormatCheckValues(data, data.Catalog).c_str(), Out);
    if (data.FaultKind == TCatalogFault::CheckValues) {
        std::fprintf(Err, "mkdist: %s: %s\n", path.c_str(), CheckValuesStatus(data).c_str());
        return ExitFailed;
    }
    // The volume count is judged only against a valid block; a non-empty answer from
    // JudgeVolumeCount means the setup refuses it.
    if (data.Status == TCheckBlockStatus::Valid)
        if (const std::string count = JudgeVolumeCount(data.Block, DiskCount); !count.empty()) {
            std::fprintf(Err, "mkdist: %s: the setup refuses it as damaged: %s\n", path.c_str(), count.c_str());
            return ExitFailed;
        }
    return ExitOk;
}

int RunVerify(const std::vector<std::string>& Args, std::FILE* Out, std::FILE* Err) {
    const TArguments args(Args, {"--setup"}, {"--against"});
    if (args.Positional.size() != 1) throw TUsageError("verify wants one distribution folder");
    TVerifyOptions options;
    options.Directory = args.Positional[0];
    options.Setup = args.Value("--setup", false);
    options.HasAgainst = args.Has("--against");
    options.Against = args.List("--against");
    // Has is true when --against was given, so "--against" with no files after it is refused
    // instead of meaning "check against nothing".
    if (options.HasAgainst && options.Against.empty()) throw TUsageError("--against wants at least one file");
    const TVerifyResult result = VerifyDistribution(options);
    for (const std::string& line : result.Lines) std::fprintf(Out, "%s\n", line.c_str());
    for (const std::string& fault : result.Faults) std::fprintf(Err, "mkdist: verify: %s\n", fault.c_str());
    // Any fault makes verify fail without printing OK or the unattended guidance.
    if (!result.Faults.empty()) return ExitFailed;
    std::fprintf(Out, "OK\n");
    // What the one who deploys the distribution needs next: how it runs without a person.
    std::fprintf(Out,
                 "Unattended: setup.exe /VERYSILENT /SUPPRESSMSGBOXES /DIR=\"C:\\Program Files\\Quorbel\" "
                 "/LOG=\"C:\\Logs\\Quorbel.log\" (or /SILENT to show the progress; /GROUP=, /NOICONS, /NORUN);\n"
                 "  it exits with 0, 3010 (restart needed), 1602 (cancelled), 1603 (failed, rolled back),\n"
                 "  1618 (another installation runs) or 87 (bad command line); setup.exe /? lists them.\n"
                 "  Remove it with UnInstal.Exe /VERYSILENT, the uninstall entry's QuietUninstallString.\n");
    return ExitOk;
}

int RunEncode(const std::vector<std::string>& Args, std::FILE* Out, std::FILE* Err) {
    const TArguments args(Args, {});
    if (args.Positional.size() != 2) throw TUsageError("encode wants IN and OUT");
    TProgressOnTerminal progress(Err);
    const int64_t bytes = EncodeFile(args.Positional[0], args.Positional[1], progress.Callback());
    progress.Done();
    // Prints the byte count that EncodeFile returns.
    std::fprintf(Out, "%lld bytes\n", static_cast<long long>(bytes));
    return ExitOk;
}

int RunDecode(const std::vector<std::string>& Args, std::FILE*, std::FILE*) {
    const TArguments args(Args, {"--size"});
    if (args.Positional.size() != 2) throw TUsageError("decode wants --size N, IN and OUT");
    // A size of 0 is allowed here, unlike --disk-size.
    const auto size = static_cast<int32_t>(ParseNumber("--size", args.Value("--size", true), 0, MaxPayloadBytes));
    DecodeFile(size, args.Positional[0], args.Positional[1]);
    return ExitOk;
}

}  // namespace

// No arguments give "no command given". TUsageError is caught before TMkdistError because it
// derives from it; in the other order, usage errors would be printed without the usage text.
int RunMkdist(const std::vector<std::string>& Args, std::FILE* Out, std::FILE* Err) {
    const std::string command = Args.empty() ? "" : Args[0];
    try {
        if (command == "pack") return RunPack(Args, Out, Err);
        if (command == "list") return RunList(Args, Out, Err);
        if (command == "verify") return RunVerify(Args, Out, Err);
        if (command == "encode") return RunEncode(Args, Out, Err);
        if (command == "decode") return RunDecode(Args, Out, Err);
        if (command == "help" || command == "--help" || command == "-h") {
            std::fputs(MkdistUsage, Out);
            return ExitOk;
        }
        throw TUsageError(command.empty() ? "no command given" : "unknown command " + command);
    } catch (const TUsageError& error) {
        std::fprintf(Err, "mkdist: %s\n%s", error.what(), MkdistUsage);
        return ExitUsage;
    } catch (const TMkdistError& error) {
        std::fprintf(Err, "mkdist: %s\n", error.what());
        return ExitFailed;
    } catch (const std::bad_alloc&) {
        std::fprintf(Err, "mkdist: out of memory\n");
        return ExitFailed;
    }
}

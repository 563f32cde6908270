/*
 * Signs program files and checks their signatures by running osslsigncode (outside Windows) or a
 * vendor command through the shell. CheckSignOptions admits one way to sign. MakeSigner returns a
 * closure that, on each call, writes the bytes into a fresh owner-only temporary folder, has them
 * signed and reads the result back. The folder goes away on return or throw. CheckSignature reads
 * the program layout and, for a signed file, runs verify. When that fails it extracts the
 * signature's own certificates to tell Untrusted from Broken. SignatureLine turns the result into
 * one line.
 */
#include "tools/mkdist/signing.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "distribution/program_layout.h"
#include "tools/mkdist/file_ops.h"
#include "tools/mkdist/mkdist_error.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr const char* Tool = "osslsigncode";
constexpr const char* Placeholder = "{file}";

// A folder only this user can enter, removed with what it holds on every way out: the
// files to sign and the signer's certificates pass through it.
class TPrivateFolder {
public:
    TPrivateFolder() {
        std::error_code error;
        const fs::path base = fs::temp_directory_path(error);
        if (error) throw TMkdistError("no folder for temporary files: " + error.message());
        // The loop tries at most 100 names made of Serial and the attempt number. create_directory
        // returns false for a name that already exists, so the next index is tried.
        for (int i = 0; i < 100 && Path.empty(); ++i) {
            const fs::path candidate = base / ("mkdist-sign-" + std::to_string(Serial()) + "-" + std::to_string(i));
            if (fs::create_directory(candidate, error)) Path = candidate;
        }
        if (Path.empty()) throw TMkdistError("cannot create a temporary folder in " + base.string());
        fs::permissions(Path, fs::perms::owner_all, fs::perm_options::replace, error);
    }
    ~TPrivateFolder() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing, even while an exception is
        // unwinding.
        fs::remove_all(Path, ignored);
    }
    TPrivateFolder(const TPrivateFolder&) = delete;
    TPrivateFolder& operator=(const TPrivateFolder&) = delete;
    std::string File(const std::string& Name) const { return (Path / Name).string(); }

private:
    static long Serial() {
#ifdef _WIN32
        // Outside Windows the serial is the process id. Within one run, distinct names come from
        // the attempt index i.
        return static_cast<long>(std::rand());
#else
        return static_cast<long>(getpid());
#endif
    }
    fs::path Path;
};

// The last line of a tool's output that says something, for a one-line message.
[[maybe_unused]] std::string LastWords(const std::string& Output) {
    // Keeps the last non-empty line after stripping trailing CR, spaces and tabs, and skips a bare
    // "Failed" line. For example, "Error: bad key\nFailed\n" gives "Error: bad key".
    std::string best;
    size_t at = 0;
    while (at < Output.size()) {
        size_t end = Output.find('\n', at);
        if (end == std::string::npos) end = Output.size();
        std::string line = Output.substr(at, end - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (!line.empty() && line != "Failed") best = line;
        at = end + 1;
    }
    return best;
}

#ifndef _WIN32
// Runs Argv (no shell) with Input on its standard input; its standard output and error go
// to Output. Returns the exit code; -1 when it could not be started.
int RunTool(const std::vector<std::string>& Argv, const std::string& Input, std::string& Output,
            const TPrivateFolder& Folder) {
    // The tool's standard output and error both go to a log file in the private folder, and the
    // pipe feeds only its standard input.
    const std::string log = Folder.File("tool.log");
    int in[2];
    if (pipe(in) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    if (child == 0) {
        // If the log cannot be opened, the child keeps the parent's output streams and Output
        // comes back empty.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in[0], 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        close(in[0]);
        close(in[1]);
        std::vector<char*> args;
        for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execvp searches PATH. If it returns, the tool could not be started, and exit code 127
        // tells the callers so.
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent closes the read end it does not use. Closing the write end after the input gives
    // the tool end-of-file.
    close(in[0]);
    size_t written = 0;
    while (written < Input.size()) {
        const ssize_t put = write(in[1], Input.data() + written, Input.size() - written);
        if (put <= 0) break;
        written += static_cast<size_t>(put);
    }
    close(in[1]);
    int status = 0;
    // waitpid is retried until it reaps the child, for example after an interrupted call.
    while (waitpid(child, &status, 0) < 0) {
    }
    Output.clear();
    if (IsRegularFile(log)) {
        const std::vector<uint8_t> bytes = ReadWholeFile(log);
        Output.assign(bytes.begin(), bytes.end());
    }
    // A child ended by a signal reports -1, the same as one that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ToolIsThere(const TPrivateFolder& Folder) {
    std::string output;
    const int code = RunTool({Tool, "--version"}, "", output, Folder);
    // Any exit code that shows the program ran, even a nonzero one, counts as present. Only 127
    // (exec failed) and -1 count as absent.
    return code == 0 || (code != 127 && code != -1);
}
#endif

std::string Quoted(const std::string& Path) {
#ifdef _WIN32
    return "\"" + Path + "\"";
#else
    // In POSIX single quotes, each embedded quote becomes '\'' (close, escaped quote, reopen). For
    // example, a'b becomes 'a'\''b'.
    std::string text = "'";
    for (const char c : Path) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
#endif
}

std::vector<uint8_t> SignWithCommand(const TSignOptions& Options, const std::string& File, const std::string& Name) {
    std::string command = Options.Command;
    // Each {file} is replaced by the quoted path. The search resumes after the inserted text, so a
    // path that itself contains {file} is not replaced again.
    for (size_t at = command.find(Placeholder); at != std::string::npos; at = command.find(Placeholder, at)) {
        command.replace(at, std::string(Placeholder).size(), Quoted(File));
        at += Quoted(File).size();
    }
    // All output streams are flushed so that lines already printed come before the command's own
    // output.
    std::fflush(nullptr);
    // The value from std::system is reported as it is, and any nonzero value counts as failure.
    const int code = std::system(command.c_str());
    if (code != 0) throw TMkdistError("the sign command failed for " + Name + " (exit status " + std::to_string(code) + ")");
    // The command signs in place, so the signed bytes are read back from the same path.
    return ReadWholeFile(File);
}

}  // namespace

void CheckSignOptions(const TSignOptions& Options) {
    // Counts the ways given: PKCS#12, the certificate/key pair (either field counts) and the
    // command. Example: Pkcs12 plus Key gives 2, which is rejected.
    const int ways = (Options.Pkcs12.empty() ? 0 : 1) + (Options.Certificate.empty() && Options.Key.empty() ? 0 : 1) +
                     (Options.Command.empty() ? 0 : 1);
    if (ways == 0) {
        // With no way to sign, the options mean "unsigned", and only stray password or timestamp
        // settings are an error.
        if (!Options.PasswordFile.empty() || !Options.PasswordEnv.empty() || !Options.Timestamp.empty())
            throw TMkdistError("a password or timestamp server is given, but no certificate to sign with");
        return;
    }
    if (ways > 1) throw TMkdistError("give one way to sign: --sign-pkcs12, --sign-cert with --sign-key, or --sign-command");
    if (!Options.Command.empty()) {
        if (Options.Command.find(Placeholder) == std::string::npos)
            throw TMkdistError(std::string("--sign-command must name the file to sign as ") + Placeholder);
        if (!Options.PasswordFile.empty() || !Options.PasswordEnv.empty() || !Options.Timestamp.empty())
            throw TMkdistError("--sign-command signs on its own: give its password and timestamp server in the command");
        return;
    }
    // Reached only without a command, so the certificate and the key are both required unless
    // PKCS#12 is given.
    if (Options.Pkcs12.empty() && (Options.Certificate.empty() || Options.Key.empty()))
        throw TMkdistError("--sign-cert and --sign-key go together");
    if (!Options.PasswordFile.empty() && !Options.PasswordEnv.empty())
        throw TMkdistError("give the password once: --sign-password-file or --sign-password-env");
    // The variable is checked now rather than at signing time. The signer reads it again later.
    if (!Options.PasswordEnv.empty() && std::getenv(Options.PasswordEnv.c_str()) == nullptr)
        throw TMkdistError("the environment variable " + Options.PasswordEnv + " holding the password is not set");
    for (const std::string* file : {&Options.Pkcs12, &Options.Certificate, &Options.Key, &Options.PasswordFile})
        if (!file->empty()) RegularFileSize(*file);  // names a missing file now, not after encoding
#ifdef _WIN32
    // On Windows every way except the command is rejected, after all other checks have passed.
    throw TMkdistError("this mkdist signs only through --sign-command; the Linux build signs with osslsigncode");
#endif
}

TSigner MakeSigner(const TSignOptions& Options) {
    // An empty function tells pack that the distribution is unsigned.
    if (!Options.Any()) return {};
    CheckSignOptions(Options);
    // Options is captured by value, so the signer does not depend on the caller's struct living
    // on.
    return [Options](const std::vector<uint8_t>& Bytes, const std::string& Name) {
        // A new folder on each call is removed when the closure returns or throws, together with
        // the input, the output and the log.
        TPrivateFolder folder;
        const std::string in = folder.File(Name);
        WriteWholeFile(in, Bytes);
        if (!Options.Command.empty()) return SignWithCommand(Options, in, Name);
#ifdef _WIN32
        throw TMkdistError("this mkdist signs only through --sign-command");
#else
        const std::string out = folder.File("signed-" + Name);
        // Files are signed with a SHA-256 digest.
        std::vector<std::string> argv = {Tool, "sign", "-h", "sha256"};
        if (!Options.Pkcs12.empty()) {
            argv.insert(argv.end(), {"-pkcs12", Options.Pkcs12});
        } else {
            argv.insert(argv.end(), {"-certs", Options.Certificate, "-key", Options.Key});
        }
        std::string input;
        if (!Options.PasswordFile.empty()) {
            argv.insert(argv.end(), {"-readpass", Options.PasswordFile});
        } else if (!Options.PasswordEnv.empty()) {
            const char* password = std::getenv(Options.PasswordEnv.c_str());
            // An unset variable gives an empty password on the pipe. CheckSignOptions checked the
            // variable earlier.
            input = password != nullptr ? password : "";
            argv.insert(argv.end(), {"-readpass", "/dev/stdin"});
        }
        if (!Options.Description.empty()) argv.insert(argv.end(), {"-n", Options.Description});
        if (!Options.Timestamp.empty()) argv.insert(argv.end(), {"-ts", Options.Timestamp});
        argv.insert(argv.end(), {"-in", in, "-out", out});
        std::string output;
        const int code = RunTool(argv, input, output, folder);
        // 127 and -1 from RunTool mean the tool could not be started at all.
        if (code == 127 || code == -1)
            throw TMkdistError(std::string("cannot sign ") + Name + ": " + Tool + " is not installed (Debian: apt-get install osslsigncode)");
        // An exit code of 0 without an output file is also treated as failure.
        if (code != 0 || !IsRegularFile(out))
            throw TMkdistError("cannot sign " + Name + ": " + Tool + ": " + LastWords(output));
        return ReadWholeFile(out);
#endif
    };
}

TSignatureCheck CheckSignature(const std::vector<uint8_t>& Bytes, const std::string& Name) {
    TSignatureCheck check;
    TProgramLayout layout;
    // The reader copies straight out of Bytes. ReadProgramLayout returns an empty string when the
    // layout reads correctly.
    const TReadAt read = [&Bytes](uint64_t At, void* Buffer, size_t Count) { std::memcpy(Buffer, Bytes.data() + At, Count); };
    // A file that has no readable program layout, or that carries no signature, is reported as
    // Unsigned without running any tool.
    if (!ReadProgramLayout(read, Bytes.size(), layout).empty() || !layout.Signed()) return check;
#ifdef _WIN32
    (void)Bytes;
    (void)Name;
    check.State = TSignatureCheck::Unchecked;
    return check;
#else
    TPrivateFolder folder;
    const std::string file = folder.File(Name);
    WriteWholeFile(file, Bytes);
    // A signed file with no tool to check it is Unchecked.
    if (!ToolIsThere(folder)) {
        check.State = TSignatureCheck::Unchecked;
        return check;
    }
    std::string output;
    const int code = RunTool({Tool, "verify", "-in", file}, "", output, folder);
    // If the tool finds no signature, the result is Unsigned even though the layout showed one.
    if (output.find("No signature found") != std::string::npos) return check;
    // The signer: the first subject after the signer's certificate.
    if (const size_t signer = output.find("Signer's certificate:"); signer != std::string::npos) {
        const size_t subject = output.find("Subject: ", signer);
        if (subject != std::string::npos) {
            const size_t end = output.find('\n', subject);
            // 9 is the length of "Subject: ". The signer text runs to the end of that line.
            check.Signer = output.substr(subject + 9, end == std::string::npos ? std::string::npos : end - subject - 9);
        }
    }
    // Exit code 0 from verify means the digest matches and the chain is trusted here.
    if (code == 0) {
        check.State = TSignatureCheck::Trusted;
        return check;
    }
    // The certificates the signature carries: to name the signer where the tool did not,
    // and to tell a sound signature that this machine does not trust from a broken one.
    const std::string signature = folder.File("signature.pem"), certificates = folder.File("certificates.pem");
    std::string subject;
    // Both steps must succeed: the signature is first written as PEM, then openssl prints the
    // certificates it carries. Each RunTool call clears and overwrites subject.
    const bool extracted =
        RunTool({Tool, "extract-signature", "-pem", "-in", file, "-out", signature}, "", subject, folder) == 0 &&
        RunTool({"openssl", "pkcs7", "-in", signature, "-print_certs", "-out", certificates}, "", subject, folder) == 0;
    // openssl's "subject=" prefix is 8 characters long, and its remainder becomes the signer only
    // when verify named none.
    if (extracted && check.Signer.empty() &&
        RunTool({"openssl", "x509", "-in", certificates, "-noout", "-subject", "-nameopt", "compat"}, "", subject, folder) == 0 &&
        subject.rfind("subject=", 0) == 0)
        check.Signer = LastWords(subject.substr(8));
    // A digest MISMATCH in verify's output makes the file Broken, whatever the certificates say.
    if (output.find("MISMATCH") != std::string::npos) {
        check.State = TSignatureCheck::Broken;
        check.Detail = "the file's digest is not the one signed";
        return check;
    }
    // The digest matches; is the signature sound when its own certificates are trusted?
    // Then only this machine's trust is missing (a self-signed test certificate, say).
    std::string untrustedReason = "not trusted here";
    // 7 is the length of "Error: ". The reason is the rest of that line, and "not trusted here" is
    // used when there is none.
    if (const size_t error = output.find("Error: "); error != std::string::npos) {
        const size_t end = output.find('\n', error);
        untrustedReason = output.substr(error + 7, end == std::string::npos ? std::string::npos : end - error - 7);
    }
    std::string ignored;
    // Verify runs again, this time trusting the signature's own certificates. Success means only
    // this machine's trust is missing.
    if (extracted && RunTool({Tool, "verify", "-CAfile", certificates, "-in", file}, "", ignored, folder) == 0) {
        check.State = TSignatureCheck::Untrusted;
        check.Detail = untrustedReason;
        return check;
    }
    // Neither test passed, so the signature is Broken, and the tool's last meaningful line
    // explains why.
    check.State = TSignatureCheck::Broken;
    check.Detail = LastWords(output);
    return check;
#endif
}

std::string SignatureLine(const std::string& Name, const TSignatureCheck& Check) {
    const std::string by = Check.Signer.empty() ? "" : " by " + Check.Signer;
    switch (Check.State) {
    // An unsigned file gives a note, not a fault line.
    case TSignatureCheck::Unsigned:
        return "note: " + Name + " is not signed";
    case TSignatureCheck::Trusted:
        return Name + ": signed" + by + "; the signature matches the file and is trusted here";
    case TSignatureCheck::Untrusted:
        return Name + ": signed" + by + "; the signature matches the file; its certificate is not trusted here (" +
               Check.Detail + ")";
    case TSignatureCheck::Broken:
        return Name + ": signed" + by + ", but the signature does not match the file (" + Check.Detail + ")";
    // Unchecked breaks out to the line after the switch, as any other state value would.
    case TSignatureCheck::Unchecked:
        break;
    }
    return "note: " + Name + " is signed; " + Tool + " is not installed to check the signature";
}

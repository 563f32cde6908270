#pragma once
// Authenticode signatures through osslsigncode (Debian's package): pack signs the
// distribution's programs with the vendor's certificate, verify reports each signature.
// The password of a key never appears on a command line, where every user of the machine
// could read it: it comes from a file, or from an environment variable and then through a
// pipe. A vendor whose key lives on a hardware token gives a sign command of their own.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TSignOptions {
    std::string Pkcs12;        // a PKCS#12 file with the certificate and the key
    std::string Certificate;   // or a PEM certificate (chain)...
    std::string Key;           // ...and its PEM key
    std::string PasswordFile;  // the key's password: the file's first line
    std::string PasswordEnv;   // or the value of this environment variable
    std::string Timestamp;     // a timestamp server's URL; empty: none
    std::string Command;       // or the vendor's own command; {file} stands for the file, signed in place
    std::string Description;   // the program's description in the signature; empty: none
    bool Any() const { return !Pkcs12.empty() || !Certificate.empty() || !Key.empty() || !Command.empty(); }
};

// Throws TMkdistError with one line when the options do not make one way to sign.
void CheckSignOptions(const TSignOptions& Options);

using TSigner = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& Bytes, const std::string& Name)>;
// A signer for pack: writes Bytes to a private temporary folder as Name, signs it, reads it
// back. Throws TMkdistError naming the file and the tool's own words on failure.
TSigner MakeSigner(const TSignOptions& Options);

struct TSignatureCheck {
    enum TState : uint8_t {
        Unsigned,
        Trusted,    // matches the file, and this machine trusts the certificate
        Untrusted,  // matches the file, but the certificate is not trusted here (self-signed, say)
        Broken,     // does not match the file, or does not verify at all
        Unchecked,  // signed, but osslsigncode is not there to check it
    };
    TState State = Unsigned;
    std::string Signer;  // the signing certificate's subject
    std::string Detail;  // why untrusted or broken, in the tool's words
};

// The signature of a program file's bytes.
TSignatureCheck CheckSignature(const std::vector<uint8_t>& Bytes, const std::string& Name);
// One line for verify: "setup.exe: signed by /CN=...; the signature matches the file; ...".
std::string SignatureLine(const std::string& Name, const TSignatureCheck& Check);

// The runtime's error classes and the text of its unhandled-error report.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runtime/errors.h"

namespace {

TEST(InOutErrorMessage, KnownCodesAndTheNumberedFallback) {
    // Codes 2, 5, 100 and 101 have fixed texts. Every other code, including 0 and negatives, falls
    // back to "I/O error " followed by the signed number. The constructor keeps the code, and
    // Message() must give the same text as the free function.
    const std::pair<int, const char*> cases[] = {
        {2, "File not found"},     {5, "File access denied"}, {100, "Read beyond end of file"},
        {101, "Disk full"},        {3, "I/O error 3"},        {32, "I/O error 32"},
        {103, "I/O error 103"},    {0, "I/O error 0"},        {-1, "I/O error -1"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(InOutErrorMessage(code), text) << code;
        const EInOutError error(code);
        EXPECT_EQ(error.ErrorCode, code);
        EXPECT_EQ(error.Message(), text);
    }
}

TEST(ExceptionReport, ClassModuleFullWidthUpperCaseAddressThenMessage) {
    const int digits = 2 * static_cast<int>(sizeof(void*));
    // The lower-case "de" in the input checks that the report prints upper-case hex. The expected
    // text is left-padded with zeros to two digits per pointer byte, which is 8 digits on 32-bit
    // and 16 on 64-bit.
    const auto* address = reinterpret_cast<const void*>(static_cast<uintptr_t>(0x4A3BC0deu));
    const std::string hex = std::string(digits - 8, '0') + "4A3BC0DE";
    EXPECT_EQ(FormatExceptionReport("EInOutError", "SETUP.EXE", address, "File not found"),
              "Exception EInOutError in module SETUP.EXE at " + hex + ".\r\nFile not found");
    // A null address prints as all zeros, and an empty message still leaves the CR LF after the
    // full stop.
    EXPECT_EQ(FormatExceptionReport("Exception", "x.exe", nullptr, ""),
              "Exception Exception in module x.exe at " + std::string(digits, '0') + ".\r\n");
    // Only a 64-bit build can hold an address whose high half is set, so only there is the full
    // 16-digit width shown with no padding.
    if (sizeof(void*) == 8) {
        const auto* high = reinterpret_cast<const void*>(static_cast<uintptr_t>(UINT64_C(0xFEDCBA9876543210)));
        EXPECT_EQ(FormatExceptionReport("E", "m", high, "t"), "Exception E in module m at FEDCBA9876543210.\r\nt");
    }
}

TEST(RaiseInOutError, CarriesCodeMessageAndTheCallersAddress) {
    try {
        // IoReadBeyondEnd must map to code 100 and its text. The address taken from the point of
        // the raise must not be null.
        RaiseInOutError(IoReadBeyondEnd);
        FAIL() << "no exception";
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.ErrorCode, 100);
        EXPECT_EQ(error.Message(), "Read beyond end of file");
        EXPECT_STREQ(error.ClassName(), "EInOutError");
        EXPECT_NE(error.Address, nullptr);
    }
}

TEST(ErrorClasses, NamesAndFixedTexts) {
    // EOutOfMemory's text is fixed with no argument. The other classes are checked by class name
    // only.
    EXPECT_STREQ(EOutOfMemory().ClassName(), "EOutOfMemory");
    EXPECT_EQ(EOutOfMemory().Message(), "Out of memory");
    EXPECT_STREQ(ERegistryException("x").ClassName(), "ERegistryException");
    EXPECT_STREQ(Exception("x").ClassName(), "Exception");
}

}  // namespace

/*
 * Builds the log's text from a time already taken: a file name and a stamped entry, plus the names
 * of message box answers and the answer used when no box may be shown. Digits pads each field and
 * Date joins year, month and day, so file names and entries show the same date.
 */
#include "runtime/log_text.h"

#include <cstdio>

namespace {

std::string Digits(int Value, int Width) {
    char text[16];
    // "%0*d" pads Value with zeros to Width: Digits(7, 2) gives "07", and a wider value keeps all
    // its digits.
    std::snprintf(text, sizeof text, "%0*d", Width, Value);
    return text;
}

std::string Date(const TLogTime& Time) {
    return Digits(Time.Year, 4) + "-" + Digits(Time.Month, 2) + "-" + Digits(Time.Day, 2);
}

}  // namespace

std::string LogFileName(const std::string& Program, const TLogTime& Time, int Serial) {
    std::string name = Program + " Log " + Date(Time) + " " + Digits(Time.Hour, 2) + "-" + Digits(Time.Minute, 2) + "-" +
                       Digits(Time.Second, 2);
    // Serial 1 adds nothing, so a first run's name has no number; Serial 3 gives "... 01-02-03
    // #3.txt".
    if (Serial > 1) name += " #" + std::to_string(Serial);
    return name + ".txt";
}

std::string LogLineText(const TLogTime& Time, const std::string& Text) {
    const std::string stamp = Date(Time) + " " + Digits(Time.Hour, 2) + ":" + Digits(Time.Minute, 2) + ":" +
                              Digits(Time.Second, 2) + "." + Digits(Time.Milliseconds, 3) + "  ";
    // As wide as the stamp, so each further line starts under the first line's text.
    const std::string indent(stamp.size(), ' ');
    std::string line = stamp;
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '\r') continue;  // "\r\n" and "\n" alike end a line
        if (c == '\n') {
            line += "\r\n" + indent;
            continue;
        }
        line += c;
    }
    return line + "\r\n";
}

int AnswerThatLosesNothing(unsigned Flags) {
    // Only the low four bits name the buttons; icon and default-button bits are dropped, so 0x24
    // gives 4, Yes/No, and the answer No.
    switch (Flags & 0x0Fu) {
    case ButtonsOkCancel:
    case ButtonsYesNoCancel:
    case ButtonsRetryCancel:
        return AnswerCancel;
    case ButtonsAbortRetryIgnore:
        return AnswerAbort;
    case ButtonsYesNo:
        return AnswerNo;
    default:
        return AnswerOk;
    }
}

const char* AnswerName(int Answer) {
    switch (Answer) {
    case AnswerOk: return "OK";
    case AnswerCancel: return "Cancel";
    case AnswerAbort: return "Abort";
    case AnswerRetry: return "Retry";
    case AnswerIgnore: return "Ignore";
    case AnswerYes: return "Yes";
    case AnswerNo: return "No";
    default: return "(no answer)";
    }
}

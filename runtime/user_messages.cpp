/*
 * Logs the caption and text of every message, then logs either the answer taken without asking or
 * the user's answer.
 */
#include "runtime/user_messages.h"

#include "runtime/log_text.h"
#include "runtime/run_log.h"

bool MessagesSuppressed = false;

int ShowMessage(HWND Owner, const std::string& Text, const char* Caption, UINT Flags) {
    const std::string caption = Caption != nullptr && *Caption != '\0' ? Caption : "(no caption)";
    // Logged before the box is shown, so a run that stops there still records what was asked.
    LogLine("Message \"" + caption + "\":\n" + Text);
    if (MessagesSuppressed) {
        const int answer = AnswerThatLosesNothing(Flags);
        LogLine(std::string("Answer taken without asking: ") + AnswerName(answer));
        return answer;
    }
    // A box that cannot be shown returns 0, logged as "(no answer)".
    const int answer = MessageBoxA(Owner, Text.c_str(), Caption, Flags);
    LogLine(std::string("Answer: ") + AnswerName(answer));
    return answer;
}

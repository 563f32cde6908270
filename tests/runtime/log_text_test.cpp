// The log's names and lines, and the answers taken for a person who may not be asked.
#include <gtest/gtest.h>

#include "runtime/log_text.h"

namespace {

const TLogTime Morning{2026, 3, 7, 9, 5, 4, 32};

TEST(LogText, DefaultNamesSortByTimeAndNeverRepeatWithinASecond) {
    EXPECT_EQ(LogFileName("Quorbel Setup", Morning, 1), "Quorbel Setup Log 2026-03-07 09-05-04.txt");
    EXPECT_EQ(LogFileName("Quorbel Setup", Morning, 2), "Quorbel Setup Log 2026-03-07 09-05-04 #2.txt");
}

TEST(LogText, AMessageOfSeveralLinesStaysOneIndentedEntry) {
    EXPECT_EQ(LogLineText(Morning, "Start"), "2026-03-07 09:05:04.032  Start\r\n");
    const std::string stamp(25, ' ');
    EXPECT_EQ(LogLineText(Morning, "Message:\r\nDisk 2\nis damaged"),
              "2026-03-07 09:05:04.032  Message:\r\n" + stamp + "Disk 2\r\n" + stamp + "is damaged\r\n");
}

TEST(LogText, TheAnswerTakenWithoutAskingLosesNothing) {
    struct Case {
        unsigned Flags;
        int Answer;
    };
    // Icons and modality bits beside the buttons do not change the answer.
    const Case cases[] = {{ButtonsOk | 0x10, AnswerOk},          {ButtonsOkCancel, AnswerCancel},
                          {ButtonsRetryCancel | 0x10, AnswerCancel}, {ButtonsYesNo | 0x20, AnswerNo},
                          {ButtonsYesNoCancel, AnswerCancel},    {ButtonsAbortRetryIgnore, AnswerAbort}};
    for (const Case& c : cases) EXPECT_EQ(AnswerThatLosesNothing(c.Flags), c.Answer) << c.Flags;
    EXPECT_STREQ(AnswerName(AnswerNo), "No");
    EXPECT_STREQ(AnswerName(0), "(no answer)");
}

}  // namespace

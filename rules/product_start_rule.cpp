#include "rules/product_start_rule.h"

TStartWay ChooseProductStart(const TStartFacts& Facts) {
    switch (Facts.Elevation) {
    case TElevation::NotElevated:
    case TElevation::NoSuchThing:
        return TStartWay::Directly;
    case TElevation::Elevated:
    case TElevation::Unknown:
        break;
    }
    // Elevated, or it cannot be told: never with this process's token. A shell window of
    // this very process is no desktop user's shell either.
    if (!Facts.ShellWindow || Facts.ShellIsThisProcess || !Facts.ShellOpened) return TStartWay::NotStarted;
    return TStartWay::UnderShell;
}

std::string StartItYourselfSentence(const std::string& Product, const std::string& Group, bool LinkMade,
                                    const std::string& Program) {
    if (LinkMade)
        return "To start " + Product + ", open the Start menu, then Programs, and choose \"" + Group + "\".";
    return "To start " + Product + ", open " + Program + ".";
}

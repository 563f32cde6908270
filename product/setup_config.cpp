/*
 * Holds the run's changeable product values, each starting from its compiled-in default.
 */
#include "product/setup_config.h"

std::string GroupName = DefaultGroupName;
std::string MainExeName = MainProgramName;
std::string FirstVolumeName = "Tamrisk.001";
std::string SuggestedDir;

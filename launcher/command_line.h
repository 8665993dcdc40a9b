// The setup program's command line, built into a fixed buffer. Either the
// whole text fits or nothing changes: a cut command line would start the
// setup program with options it was never meant to get.
#pragma once

#include "launcher/media_layout.h"
#include "text/stack_string.h"

namespace launcher {

// Capacity of the child command line, terminator included.
constexpr size_t kCommandLineCapacity = 2048;
using CommandLine = text::StackString<kCommandLineCapacity>;

// Traced instead of starting a setup program whose command line was cut.
extern const char kCommandLineTooLongMessage[];

// "<head> <argument text>" into commandLine, which starts empty. The head is
// the resolved setup path, in quotation marks when it holds a blank or a tab
// so that the child cuts its own name correctly; the XP row's head is its
// stored relative path (WriteMediaPath's, storedSetupPath). False, with
// commandLine unchanged, when it does not fit.
bool BuildCommandLine(const MediaRow& row, const os::Char* storedSetupPath,
                      const os::Char* resolvedSetupPath, const os::Char* argumentText,
                      CommandLine& commandLine);

// Appends ` /f1 " <responsePath> "` in place. The quotation marks stand apart
// from the path because that is what the setup programs on existing media are
// given. False, with commandLine unchanged, when it does not fit.
bool AppendResponseFile(CommandLine& commandLine, const os::Char* responsePath);

}  // namespace launcher

// The pinned launcher on a simulated machine whose medium at D:\ holds the
// files that tests/pinning/CMakeLists.txt pinned, plus two it did not pin:
// the Win8 row's setup program and Win7's update.iss.
#include "launcher/pinning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/launcher_main.h"
#include "os/sim.h"
#include "pinning/pinned_machine.h"
#include "sim_medium.h"

namespace {

using testing_medium::Join;
using testing_medium::Line;
using testing_medium::Lines;
using testing_medium::RunWith;
using testing_pinned::MakePinnedMachine;
using testing_pinned::ReadPinnedFile;

// The pinned file with its byte at offset changed.
void ChangeByte(const std::u16string& path, const std::string& relative, size_t offset) {
  // The content is read from the pinned medium on disk and only the simulated copy at path is
  // altered, so later rows and tests still find the original. The length stays the same, which
  // leaves the hash as the thing that can tell the files apart. The offset must lie inside the
  // file, since the index is not checked.
  std::string content = ReadPinnedFile(relative);
  // Flipping one bit makes the byte differ whatever it held: 0x53 becomes 0x73, and 0x73 becomes
  // 0x53. Storing a fixed value could leave the file unchanged if the byte already had it.
  content[offset] ^= 0x20;
  // This puts the changed content where MakePinnedMachine already placed the pinned one, so the
  // machine must be built first.
  sim::AddFile(path, content);
}

// The traces from here on leave out the first three lines of a run, which the table test puts in
// front of them. The comparison is exact, so spaces, order and line count all matter.
const Lines kWin7Normal = {Line(u"Vista Setup Path: D:\\Win7\\Install_CD\\Setup.exe /x\n"),
                           Line(u"Calling the setup : D:\\Win7\\Install_CD\\Setup.exe /x\n"),
                           Line(u"LpCmdLine is: /x\n")};
// Fresh and update runs share these four lines; the two traces below extend them with the install
// mode and the response file it leads to.
const Lines kWin7Silent = {Line(u"Vista Setup Path: D:\\Win7\\Install_CD\\Setup.exe /s\n"),
                           Line(u"Calling the setup : D:\\Win7\\Install_CD\\Setup.exe /s\n"),
                           Line(u"LpCmdLine is: /s\n"), Line(u"Enter silent install mode.\n")};
// The two adjacent literals join into one line, and the response file's path stands between quotes
// with a space inside each: /f1 " D:\Win7\Install_CD\setup.iss ".
const Lines kWin7Fresh =
    Join(kWin7Silent,
         {Line(u"install mode is fresh.\n"), Line(u"IssPath is: D:\\Win7\\Install_CD\\setup.iss\n"),
          Line(u"commandLine is: D:\\Win7\\Install_CD\\Setup.exe /s /f1 \" "
               u"D:\\Win7\\Install_CD\\setup.iss \"\n")});
// An installed product turns the same /s into an update, which takes update.iss. On this medium
// that file exists for Win7 but has no pin, so the trace leads to a refusal.
const Lines kWin7Update =
    Join(kWin7Silent, {Line(u"install mode is update.\n"),
                       Line(u"IssPath is: D:\\Win7\\Install_CD\\update.iss\n"),
                       Line(u"commandLine is: D:\\Win7\\Install_CD\\Setup.exe /s /f1 \" "
                            u"D:\\Win7\\Install_CD\\update.iss \"\n")});
// The Win8 row prints the same "Vista Setup Path" label as the Win7 row; only the folder in the
// path tells them apart.
const Lines kWin8Normal = {Line(u"Vista Setup Path: D:\\Win8\\Install_CD\\Setup.exe /x\n"),
                           Line(u"Calling the setup : D:\\Win8\\Install_CD\\Setup.exe /x\n"),
                           Line(u"LpCmdLine is: /x\n")};
// WinBlue has a label of its own, unlike Win7 and Win8, but its lines otherwise follow the same
// pattern.
const Lines kWinBlueNormal = {Line(u"Winblue Setup Path: D:\\WinBlue\\Install_CD\\Setup.exe /x\n"),
                              Line(u"Calling the setup : D:\\WinBlue\\Install_CD\\Setup.exe /x\n"),
                              Line(u"LpCmdLine is: /x\n")};
// No fresh WinBlue trace is needed: the table's one silent WinBlue row has the product installed.
const Lines kWinBlueUpdate = {Line(u"Winblue Setup Path: D:\\WinBlue\\Install_CD\\Setup.exe /s\n"),
                              Line(u"Calling the setup : D:\\WinBlue\\Install_CD\\Setup.exe /s\n"),
                              Line(u"LpCmdLine is: /s\n"),
                              Line(u"Enter silent install mode.\n"),
                              Line(u"install mode is update.\n"),
                              Line(u"IssPath is: D:\\WinBlue\\Install_CD\\update.iss\n"),
                              Line(u"commandLine is: D:\\WinBlue\\Install_CD\\Setup.exe /s /f1 \" "
                                   u"D:\\WinBlue\\Install_CD\\update.iss \"\n")};
// The XP row prints its program path relative and with three spaces before the argument. The pin
// check works on the resolved path all the same, so its messages and the row's program field name
// D:\XP.
const Lines kXpNormal = {Line(u"XP Setup Path: .\\XP\\Install_CD\\Setup.exe   /x\n"),
                         Line(u"Calling the setup : .\\XP\\Install_CD\\Setup.exe   /x\n"),
                         Line(u"LpCmdLine is: /x\n")};
// Both forms of path meet in the last line: the program is relative as on the command line, while
// the response file is already resolved to D:\.
const Lines kXpUpdate = {Line(u"XP Setup Path: .\\XP\\Install_CD\\Setup.exe   /s\n"),
                         Line(u"Calling the setup : .\\XP\\Install_CD\\Setup.exe   /s\n"),
                         Line(u"LpCmdLine is: /s\n"),
                         Line(u"Enter silent install mode.\n"),
                         Line(u"install mode is update.\n"),
                         Line(u"IssPath is: D:\\XP\\Install_CD\\update.iss\n"),
                         Line(u"commandLine is: .\\XP\\Install_CD\\Setup.exe   /s /f1 \" "
                              u"D:\\XP\\Install_CD\\update.iss \"\n")};

// "Successful" speaks of the start, not of how the run ended: the row whose wait fails expects
// these same two lines together with exit code 6.
const Lines kSucceeded = {Line(u"Setup call Successful\n"), Line(u"Exiting the Setup helper\n")};
// The check passed, for one file (normal mode) or two (silent), then the start.
const Lines kStarted1 = Join({Line(u"Pinned files checked: 1\n")}, kSucceeded);
// A silent run hands over the program and a response file, so the count is 2. The line is printed
// once, after both have passed, and a mismatch in either file means it does not appear.
const Lines kStarted2 = Join({Line(u"Pinned files checked: 2\n")}, kSucceeded);
const Lines kExiting = {Line(u"Exiting the Setup helper\n")};

// These paths have static storage, so the table's lambdas can name them without capturing
// anything. A capture would stop a lambda from converting to the plain function pointer that
// PinCase::arrange holds.
constexpr char16_t kWin7Program[] = u"D:\\Win7\\Install_CD\\Setup.exe";
constexpr char16_t kWin7SetupIss[] = u"D:\\Win7\\Install_CD\\setup.iss";
constexpr char16_t kWinBlueProgram[] = u"D:\\WinBlue\\Install_CD\\Setup.exe";
constexpr char16_t kXpUpdateIss[] = u"D:\\XP\\Install_CD\\update.iss";

// One run of the launcher: the machine to build, a disturbance to apply to it, and everything the
// run must leave behind. The fields are filled by position in kCases, so their order here must
// match the rows.
struct PinCase {
  const char* name;
  // Selects the medium's row: 5.1 leads to XP, 6.1 to Win7, 6.2 to Win8 and 6.3 to WinBlue.
  const char16_t* version;
  // /s asks for a silent run, which brings a response file into play; the rows with /x run in
  // normal mode and hand over the program alone.
  const char16_t* argumentText;
  // Adds the product's uninstall key. In a silent run this decides between update.iss, when true,
  // and setup.iss.
  bool installed;
  // Runs after the medium is filled and before the launcher starts, so it can overwrite files,
  // plant failures or set a hook that acts later, during the start. It must be a lambda without
  // captures.
  void (*arrange)(sim::Machine& machine);
  // Zero also tells the test that the child ran to its end, which makes it check the record taken
  // while the files were held.
  uint32_t exitCode;
  // True as well for rows where the call itself fails or the suspended child is refused
  // afterwards; it does not mean that the setup program ran.
  bool startCalled;  // CreateProcessW was called: the check let the program through
  Lines trace;       // after "Entering", the architecture and the release
  // The files handed over, which a started setup program finds held.
  const char16_t* program;
  const char16_t* responseFile;  // null in normal mode
};

// In sim::FailCall the second argument is the error and the third the number of such calls to let
// pass first. Identities are read for D:\Win7, Install_CD, Setup.exe and then setup.iss, so 2 hits
// the program and 3 the response file. A planted error becomes the exit code, except that 0
// becomes 31, so a failure never looks like success. Mismatched, unpinned and replaced files give
// 577, and a link gives 681. The first refusal ends the check: a silent run with a changed digest
// names only Setup.exe.
const PinCase kCases[] = {
    {"Win7, normal: match", u"6.1", u"/x", false, [](sim::Machine&) {}, 0, true,
     Join(kWin7Normal, kStarted1), kWin7Program, nullptr},
    {"Win7, silent fresh: match", u"6.1", u"/s", false, [](sim::Machine&) {}, 0, true,
     Join(kWin7Fresh, kStarted2), kWin7Program, kWin7SetupIss},
    {"WinBlue, silent update: match, a program of two chunks", u"6.3", u"/s", true,
     [](sim::Machine&) {}, 0, true, Join(kWinBlueUpdate, kStarted2), kWinBlueProgram,
     u"D:\\WinBlue\\Install_CD\\update.iss"},
    {"XP, normal: match", u"5.1", u"/x", false, [](sim::Machine&) {}, 0, true,
     Join(kXpNormal, kStarted1), u"D:\\XP\\Install_CD\\Setup.exe", nullptr},
    {"WinBlue, normal: the program's first byte changed", u"6.3", u"/x", false,
     [](sim::Machine&) { ChangeByte(kWinBlueProgram, "WinBlue/Install_CD/Setup.exe", 0); }, 577,
     false,
     Join(kWinBlueNormal,
          {Line(u"Pinned file does not match: D:\\WinBlue\\Install_CD\\Setup.exe\n"),
           Line(u"Exiting the Setup helper\n")}),
     kWinBlueProgram, nullptr},
    {"WinBlue, normal: the program's byte after the first chunk changed", u"6.3", u"/x", false,
     [](sim::Machine&) { ChangeByte(kWinBlueProgram, "WinBlue/Install_CD/Setup.exe", 65536); }, 577,
     false,
     Join(kWinBlueNormal,
          {Line(u"Pinned file does not match: D:\\WinBlue\\Install_CD\\Setup.exe\n"),
           Line(u"Exiting the Setup helper\n")}),
     kWinBlueProgram, nullptr},
    {"XP, silent update: one byte of update.iss changed", u"5.1", u"/s", true,
     [](sim::Machine&) { ChangeByte(kXpUpdateIss, "XP/Install_CD/update.iss", 3); }, 577, false,
     Join(kXpUpdate, {Line(u"Pinned file does not match: D:\\XP\\Install_CD\\update.iss\n"),
                      Line(u"Exiting the Setup helper\n")}),
     u"D:\\XP\\Install_CD\\Setup.exe", kXpUpdateIss},
    {"Win8, normal: the row is not pinned", u"6.2", u"/x", false, [](sim::Machine&) {}, 577, false,
     Join(kWin8Normal, {Line(u"File is not pinned: D:\\Win8\\Install_CD\\Setup.exe\n"),
                        Line(u"Exiting the Setup helper\n")}),
     u"D:\\Win8\\Install_CD\\Setup.exe", nullptr},
    {"Win7, silent update: the response file is not pinned", u"6.1", u"/s", true,
     [](sim::Machine&) {}, 577, false,
     Join(kWin7Update, {Line(u"File is not pinned: D:\\Win7\\Install_CD\\update.iss\n"),
                        Line(u"Exiting the Setup helper\n")}),
     kWin7Program, u"D:\\Win7\\Install_CD\\update.iss"},
    {"Win7, normal: the program cannot be opened", u"6.1", u"/x", false,
     [](sim::Machine&) { sim::FailCall(sim::Call::kOpenFile, 5); }, 5, false,
     Join(kWin7Normal, {Line(u"Pinned file could not be opened: D:\\Win7\\Install_CD\\Setup.exe\n"),
                        Line(u"Exiting the Setup helper\n")}),
     kWin7Program, nullptr},
    {"Win7, normal: the open fails without an error", u"6.1", u"/x", false,
     [](sim::Machine&) { sim::FailCall(sim::Call::kOpenFile, 0); }, 31, false,
     Join(kWin7Normal, {Line(u"Pinned file could not be opened: D:\\Win7\\Install_CD\\Setup.exe\n"),
                        Line(u"Exiting the Setup helper\n")}),
     kWin7Program, nullptr},
    {"Win7, silent fresh: setup.iss is not there", u"6.1", u"/s", false,
     [](sim::Machine&) { sim::FailCall(sim::Call::kOpenFile, 2, 1); }, 2, false,
     Join(kWin7Fresh, {Line(u"Pinned file could not be opened: D:\\Win7\\Install_CD\\setup.iss\n"),
                       Line(u"Exiting the Setup helper\n")}),
     kWin7Program, kWin7SetupIss},
    {"WinBlue, normal: the second read fails", u"6.3", u"/x", false,
     [](sim::Machine&) { sim::FailCall(sim::Call::kReadFile, 23, 1); }, 23, false,
     Join(kWinBlueNormal,
          {Line(u"Pinned file could not be read: D:\\WinBlue\\Install_CD\\Setup.exe\n"),
           Line(u"Exiting the Setup helper\n")}),
     kWinBlueProgram, nullptr},
    {"Win7, normal: the read fails without an error", u"6.1", u"/x", false,
     [](sim::Machine&) { sim::FailCall(sim::Call::kReadFile, 0); }, 31, false,
     Join(kWin7Normal, {Line(u"Pinned file could not be read: D:\\Win7\\Install_CD\\Setup.exe\n"),
                        Line(u"Exiting the Setup helper\n")}),
     kWin7Program, nullptr},
    {"Win7, normal: no provider", u"6.1", u"/x", false,
     [](sim::Machine&) { sim::FailCall(sim::Call::kAcquireHasher, 0x80090017); }, 0x80090017, false,
     Join(kWin7Normal, {Line(u"Pinned file could not be hashed: D:\\Win7\\Install_CD\\Setup.exe\n"),
                        Line(u"Exiting the Setup helper\n")}),
     kWin7Program, nullptr},
    {"Win7, normal: no SHA-256 hash", u"6.1", u"/x", false,
     [](sim::Machine&) { sim::FailCall(sim::Call::kCreateHash, 0x80090008); }, 0x80090008, false,
     Join(kWin7Normal, {Line(u"Pinned file could not be hashed: D:\\Win7\\Install_CD\\Setup.exe\n"),
                        Line(u"Exiting the Setup helper\n")}),
     kWin7Program, nullptr},
    {"WinBlue, normal: hashing the second chunk fails", u"6.3", u"/x", false,
     [](sim::Machine&) { sim::FailCall(sim::Call::kHashData, 0x80090005, 1); }, 0x80090005, false,
     Join(kWinBlueNormal,
          {Line(u"Pinned file could not be hashed: D:\\WinBlue\\Install_CD\\Setup.exe\n"),
           Line(u"Exiting the Setup helper\n")}),
     kWinBlueProgram, nullptr},
    {"Win7, normal: the hash value cannot be read", u"6.1", u"/x", false,
     [](sim::Machine&) { sim::FailCall(sim::Call::kReadHash, 0x80090004); }, 0x80090004, false,
     Join(kWin7Normal, {Line(u"Pinned file could not be hashed: D:\\Win7\\Install_CD\\Setup.exe\n"),
                        Line(u"Exiting the Setup helper\n")}),
     kWin7Program, nullptr},
    {"Win7, silent fresh: no SHA-256 hash for setup.iss, without an error", u"6.1", u"/s", false,
     [](sim::Machine&) { sim::FailCall(sim::Call::kCreateHash, 0, 1); }, 31, false,
     Join(kWin7Fresh, {Line(u"Pinned file could not be hashed: D:\\Win7\\Install_CD\\setup.iss\n"),
                       Line(u"Exiting the Setup helper\n")}),
     kWin7Program, kWin7SetupIss},
    {"Win7, silent fresh: CreateProcessW fails after the check", u"6.1", u"/s", false,
     [](sim::Machine&) { sim::FailCall(sim::Call::kStartProcess, 0); }, 31, true,
     Join(kWin7Fresh, {Line(u"Pinned files checked: 2\n"), Line(u"Setup call Failed\n"),
                       Line(u"Exiting the Setup helper\n")}),
     kWin7Program, kWin7SetupIss},
    {"Win7, normal: the wait fails", u"6.1", u"/x", false,
     [](sim::Machine&) { sim::FailCall(sim::Call::kWaitForProcess, 6); }, 6, true,
     Join(kWin7Normal, kStarted1), kWin7Program, nullptr},
    // Every step of the path below the volume's root, and each file at its
    // end, is opened without following a link: a link anywhere is refused.
    {"Win7, normal: the row's folder is a junction", u"6.1", u"/x", false,
     [](sim::Machine&) { sim::MarkReparsePoint(u"D:\\Win7"); }, 681, false,
     Join(kWin7Normal, {Line(u"Pinned path has a reparse point: D:\\Win7\n"),
                        Line(u"Exiting the Setup helper\n")}),
     kWin7Program, nullptr},
    {"Win7, normal: Install_CD is a symbolic link", u"6.1", u"/x", false,
     [](sim::Machine&) { sim::MarkReparsePoint(u"D:\\Win7\\Install_CD"); }, 681, false,
     Join(kWin7Normal, {Line(u"Pinned path has a reparse point: D:\\Win7\\Install_CD\n"),
                        Line(u"Exiting the Setup helper\n")}),
     kWin7Program, nullptr},
    {"Win7, normal: the program is a symbolic link", u"6.1", u"/x", false,
     [](sim::Machine&) { sim::MarkReparsePoint(kWin7Program); }, 681, false,
     Join(kWin7Normal, {Line(u"Pinned path has a reparse point: D:\\Win7\\Install_CD\\Setup.exe\n"),
                        Line(u"Exiting the Setup helper\n")}),
     kWin7Program, nullptr},
    {"Win7, silent fresh: setup.iss is a symbolic link", u"6.1", u"/s", false,
     [](sim::Machine&) { sim::MarkReparsePoint(kWin7SetupIss); }, 681, false,
     Join(kWin7Fresh, {Line(u"Pinned path has a reparse point: D:\\Win7\\Install_CD\\setup.iss\n"),
                       Line(u"Exiting the Setup helper\n")}),
     kWin7Program, kWin7SetupIss},
    {"Win7, normal: the row's folder cannot be opened", u"6.1", u"/x", false,
     [](sim::Machine&) { sim::FailCall(sim::Call::kOpenPathStep, 5); }, 5, false,
     Join(kWin7Normal, {Line(u"Pinned path could not be held: D:\\Win7\n"),
                        Line(u"Exiting the Setup helper\n")}),
     kWin7Program, nullptr},
    {"Win7, normal: Install_CD cannot be opened, without an error", u"6.1", u"/x", false,
     [](sim::Machine&) { sim::FailCall(sim::Call::kOpenPathStep, 0, 1); }, 31, false,
     Join(kWin7Normal, {Line(u"Pinned path could not be held: D:\\Win7\\Install_CD\n"),
                        Line(u"Exiting the Setup helper\n")}),
     kWin7Program, nullptr},
    {"Win7, normal: the row folder's identity cannot be read", u"6.1", u"/x", false,
     [](sim::Machine&) { sim::FailCall(sim::Call::kReadIdentity, 1); }, 1, false,
     Join(kWin7Normal, {Line(u"Pinned path could not be held: D:\\Win7\n"),
                        Line(u"Exiting the Setup helper\n")}),
     kWin7Program, nullptr},
    {"Win7, normal: the program's identity cannot be read", u"6.1", u"/x", false,
     [](sim::Machine&) { sim::FailCall(sim::Call::kReadIdentity, 6, 2); }, 6, false,
     Join(kWin7Normal, {Line(u"Pinned path could not be held: D:\\Win7\\Install_CD\\Setup.exe\n"),
                        Line(u"Exiting the Setup helper\n")}),
     kWin7Program, nullptr},
    {"Win7, silent fresh: setup.iss's identity cannot be read", u"6.1", u"/s", false,
     [](sim::Machine&) { sim::FailCall(sim::Call::kReadIdentity, 6, 3); }, 6, false,
     Join(kWin7Fresh, {Line(u"Pinned path could not be held: D:\\Win7\\Install_CD\\setup.iss\n"),
                       Line(u"Exiting the Setup helper\n")}),
     kWin7Program, kWin7SetupIss},
    // The whole digest is compared: one byte of it differing, at either end.
    {"Win7, normal: the digest differs from the pin in its first byte alone", u"6.1", u"/x", false,
     [](sim::Machine& m) { m.changedDigestByte = 0; }, 577, false,
     Join(kWin7Normal, {Line(u"Pinned file does not match: D:\\Win7\\Install_CD\\Setup.exe\n"),
                        Line(u"Exiting the Setup helper\n")}),
     kWin7Program, nullptr},
    {"Win7, silent fresh: the digest differs from the pin in its last byte alone", u"6.1", u"/s",
     false, [](sim::Machine& m) { m.changedDigestByte = 31; }, 577, false,
     Join(kWin7Fresh, {Line(u"Pinned file does not match: D:\\Win7\\Install_CD\\Setup.exe\n"),
                       Line(u"Exiting the Setup helper\n")}),
     kWin7Program, kWin7SetupIss},
    // At the start the child waits, suspended, until its paths and its
    // image are confirmed to reach the held files.
    {"Win7, normal: the row's folder re-pointed after the check", u"6.1", u"/x", false,
     [](sim::Machine& m) { m.whileStarting = [] { sim::Repoint(u"D:\\Win7"); }; }, 577, true,
     Join(kWin7Normal,
          {Line(u"Pinned files checked: 1\n"),
           Line(u"Pinned file was replaced after its check: D:\\Win7\\Install_CD\\Setup.exe\n"),
           Line(u"Exiting the Setup helper\n")}),
     kWin7Program, nullptr},
    {"Win7, silent fresh: setup.iss replaced after the check", u"6.1", u"/s", false,
     [](sim::Machine& m) { m.whileStarting = [] { sim::Repoint(kWin7SetupIss); }; }, 577, true,
     Join(kWin7Fresh,
          {Line(u"Pinned files checked: 2\n"),
           Line(u"Pinned file was replaced after its check: D:\\Win7\\Install_CD\\setup.iss\n"),
           Line(u"Exiting the Setup helper\n")}),
     kWin7Program, kWin7SetupIss},
    {"Win7, normal: the child's image is another file", u"6.1", u"/x", false,
     [](sim::Machine& m) { m.childImagePath = u"D:\\Win8\\Install_CD\\Setup.exe"; }, 577, true,
     Join(kWin7Normal,
          {Line(u"Pinned files checked: 1\n"),
           Line(u"Pinned file was replaced after its check: D:\\Win8\\Install_CD\\Setup.exe\n"),
           Line(u"Exiting the Setup helper\n")}),
     kWin7Program, nullptr},
    {"XP, normal: a Windows that cannot name the image starts the checked program", u"5.1", u"/x",
     false, [](sim::Machine& m) { m.imagePathKnown = false; }, 0, true, Join(kXpNormal, kStarted1),
     u"D:\\XP\\Install_CD\\Setup.exe", nullptr},
    {"Win7, normal: the program's path cannot be opened at the start", u"6.1", u"/x", false,
     [](sim::Machine&) { sim::FailCall(sim::Call::kOpenToIdentify, 5); }, 5, true,
     Join(kWin7Normal, {Line(u"Pinned files checked: 1\n"),
                        Line(u"Pinned file could not be opened: D:\\Win7\\Install_CD\\Setup.exe\n"),
                        Line(u"Exiting the Setup helper\n")}),
     kWin7Program, nullptr},
    {"Win7, normal: the child's image cannot be named", u"6.1", u"/x", false,
     [](sim::Machine&) { sim::FailCall(sim::Call::kReadImagePath, 6); }, 6, true,
     Join(kWin7Normal,
          {Line(u"Pinned files checked: 1\n"),
           Line(u"Started image could not be named: D:\\Win7\\Install_CD\\Setup.exe\n"),
           Line(u"Exiting the Setup helper\n")}),
     kWin7Program, nullptr},
    {"Win7, normal: the child cannot be resumed", u"6.1", u"/x", false,
     [](sim::Machine&) { sim::FailCall(sim::Call::kResumeChild, 5); }, 5, true,
     Join(kWin7Normal, {Line(u"Pinned files checked: 1\n"), Line(u"Setup call Failed\n"),
                        Line(u"Exiting the Setup helper\n")}),
     kWin7Program, nullptr},
    {"Win7, normal: re-pointed, and the child cannot be ended", u"6.1", u"/x", false,
     [](sim::Machine& m) {
       // Here the inner folder is re-pointed instead of the row's folder. The message still names
       // the program, because the comparison is made on the whole path that leads to it.
       m.whileStarting = [] { sim::Repoint(u"D:\\Win7\\Install_CD"); };
       // Ending the refused child fails with 5, yet the row expects 577: the reason for the
       // refusal must not be hidden by a failure in the clean-up after it.
       sim::FailCall(sim::Call::kEndChild, 5);
     },
     577, true,
     Join(kWin7Normal,
          {Line(u"Pinned files checked: 1\n"),
           Line(u"Pinned file was replaced after its check: D:\\Win7\\Install_CD\\Setup.exe\n"),
           Line(u"Exiting the Setup helper\n")}),
     kWin7Program, nullptr},
};

// The parameter is a string object so that == compares text; comparing two char16_t pointers would
// compare addresses. The result points to a literal and stays valid.
const char16_t* ReleaseMessage(const std::u16string& version) {
  if (version == u"6.1") return u"OS is Win7";
  if (version == u"6.2") return u"OS is Win8";
  if (version == u"6.3") return u"OS is Winblue";
  // The fallback for everything not matched above; in the table only 5.1 reaches it.
  return u"OS is XP";
}

// Each case's whole trace and exit code; whether the setup program's start
// was tried; and while it ran (the wait), that each file handed over could be
// read but neither written nor deleted, and afterwards that nothing is held.
// The handles' closing, once each, is the fixture's to check.
TEST(PinningTest, RowsModesAndOutcomes) {
  // Each row builds its own machine and its own record, so nothing a row plants is meant to carry
  // over to the next.
  for (const PinCase& c : kCases) {
    SCOPED_MACHINE_ROW(c.name);
    sim::Machine& machine = MakePinnedMachine(c.version, c.installed);
    // This has to follow MakePinnedMachine: done earlier, a changed file would be overwritten by
    // the pinned one, and the row would pass the check it is meant to fail.
    c.arrange(machine);
    // Filled by the hook below during RunWith and compared afterwards. It stays empty if the hook
    // is not called.
    std::vector<uint32_t> whileRunning;
    // The row's folder and its Install_CD: the directories on the way.
    const std::u16string program = c.program;
    // Cutting at the last backslash twice turns D:\Win7\Install_CD\Setup.exe into
    // D:\Win7\Install_CD and then D:\Win7. The response file lies in the same folder, so these two
    // directories serve both files.
    const std::u16string installCd = program.substr(0, program.rfind(u'\\'));
    const std::u16string rowFolder = installCd.substr(0, installCd.rfind(u'\\'));
    // The hook captures locals by reference, which works because it is called inside RunWith,
    // while they are alive. It records three results for each file and then two for each folder;
    // the expected lists below rely on that order.
    machine.whileChildRuns = [&] {
      // The program comes first and the response file second; a null response file adds no
      // entries, which is why normal mode has a shorter list.
      for (const char16_t* file : {c.program, c.responseFile}) {
        if (file == nullptr) continue;
        // The probe itself shares both reading and writing, so a refusal comes from what the
        // launcher's handle withholds, not from the probe being too strict.
        whileRunning.push_back(sim::TryOpen(file, sim::kWrite, sim::kRead | sim::kWrite));
        // Sharing deletion too keeps the probe as permissive as it can be. Without delete access
        // nobody can remove or rename the file and put another in its place while the setup
        // program runs.
        whileRunning.push_back(
            sim::TryOpen(file, sim::kDelete, sim::kRead | sim::kWrite | sim::kDelete));
        // Sharing reads alone, this open would fail under Windows' sharing rules if the launcher
        // held the file with write access. It also shows that the setup program can still read
        // what it was given.
        whileRunning.push_back(sim::TryOpen(file, sim::kRead, sim::kRead));
      }
      // A rename or removal needs delete access; listing the folder does not.
      for (const std::u16string& folder : {rowFolder, installCd}) {
        // A held file does not by itself fix the path to it, so the folders on the way must refuse
        // this as well.
        whileRunning.push_back(
            sim::TryOpen(folder, sim::kDelete, sim::kRead | sim::kWrite | sim::kDelete));
        // The hold must not get in the way of ordinary use of the folder, so this open is expected
        // to succeed.
        whileRunning.push_back(sim::TryOpen(folder, sim::kRead, sim::kRead | sim::kWrite));
      }
    };
    // The launcher runs from start to finish in this call, hooks included; everything checked
    // below is what it left behind.
    EXPECT_EQ(RunWith(c.argumentText), c.exitCode);
    // Only the release varies: MakePinnedMachine builds a 32-bit machine for every row.
    const Lines head = {Line(u"Entering the Setup helper\n"), u"32bit system",
                        ReleaseMessage(c.version)};
    // Comparing the whole trace also catches lines that should not be there, such as a count of
    // checked files after a refusal.
    EXPECT_EQ(machine.debugOutput, Join(head, c.trace));
    // The list counts attempts, so a CreateProcessW that fails still gives 1. A refusal during the
    // check must give 0.
    EXPECT_EQ(machine.processStarts.size(), c.startCalled ? 1u : 0u);
    // The other branch covers more than refusals: a failed start and a failed wait also leave the
    // record empty. In the wait's row the child was resumed, but the hook was not called.
    if (c.exitCode == 0) {
      // 32 marks a refused open and 0 one that succeeded. Each file gives 32, 32, 0 for write,
      // delete and read, and each folder 32, 0 for delete and read. Normal mode has 3 + 2 * 2 = 7
      // entries, silent mode 2 * 3 + 2 * 2 = 10.
      const std::vector<uint32_t> held =
          c.responseFile == nullptr ? std::vector<uint32_t>{32, 32, 0, 32, 0, 32, 0}
                                    : std::vector<uint32_t>{32, 32, 0, 32, 32, 0, 32, 0, 32, 0};
      EXPECT_EQ(whileRunning, held);
    } else {
      // A child refused at the start never ran.
      EXPECT_EQ(whileRunning, std::vector<uint32_t>{});
    }
    // This runs for refused rows too, so it covers the early exits, where a handle opened before
    // the failure could be left behind.
    for (const char16_t* file : {c.program, c.responseFile}) {
      if (file != nullptr) {
        // The same write access that was refused during the run must now be granted; a handle
        // still held would give 32 again.
        EXPECT_EQ(sim::TryOpen(file, sim::kWrite, sim::kRead), 0u);
      }
    }
    // Delete access to the row's folder was refused while the child ran; getting it now shows that
    // the hold on the directory has ended.
    EXPECT_EQ(sim::TryOpen(rowFolder, sim::kDelete, sim::kDelete), 0u);
    // Rows refused during the check have no start recorded, and reading element 0 of an empty
    // vector would be undefined.
    if (!machine.processStarts.empty()) {
      EXPECT_EQ(machine.processStarts[0].creationFlags, 4u);  // CREATE_SUSPENDED
    }
  }
}

// One run call for call: each directory on the way and each file is opened
// without following a link and identified; one provider serves both files;
// the child starts suspended and runs only once both paths and its image
// are confirmed; all is held over the wait.
TEST(PinningTest, TypicalRunHoldsBothFilesOverTheWait) {
  // The product code is a UTF-16 literal while the recorded events are narrow strings. The next
  // line narrows it unit by unit, which is right for ASCII text only.
  const std::u16string code = SETUP_PRODUCT_CODE;
  const std::string kProductCode(code.begin(), code.end());
  // Version 6.3 with the product installed makes /s a silent update, which exercises the most: two
  // files, and a program that takes two chunks to read.
  sim::Machine& machine = MakePinnedMachine(u"6.3", true);
  EXPECT_EQ(RunWith(u"/s"), 0);
  // The program needs three reads, two for its chunks and one that finds the end; update.iss needs
  // two. The program is identified twice after the start, once by its path and once by the name of
  // the child's image. Only then comes ResumeThread. The six closes at the end are for two
  // folders, two files, the process and its thread; one before the wait would mean that something
  // was let go too early.
  const std::vector<std::string> events = {
      "GetNativeSystemInfo",
      "RegOpenKeyExW SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
      "RegQueryValueExW",
      "RegCloseKey",
      "GetFullPathNameW .\\WinBlue\\Install_CD\\Setup.exe  ",
      "GetFileAttributesW D:\\WinBlue\\Install_CD\\Setup.exe",
      "GetNativeSystemInfo",
      "RegOpenKeyExW SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + kProductCode,
      "RegCloseKey",
      "GetFullPathNameW .\\WinBlue\\Install_CD\\update.iss",
      "CreateFileW D:\\WinBlue (step)",
      "GetFileInformationByHandle",
      "CreateFileW D:\\WinBlue\\Install_CD (step)",
      "GetFileInformationByHandle",
      "CreateFileW D:\\WinBlue\\Install_CD\\Setup.exe",
      "GetFileInformationByHandle",
      "CryptAcquireContextW",
      "CryptCreateHash",
      "ReadFile",
      "CryptHashData",
      "ReadFile",
      "CryptHashData",
      "ReadFile",
      "CryptGetHashParam",
      "CryptDestroyHash",
      "CreateFileW D:\\WinBlue\\Install_CD\\update.iss",
      "GetFileInformationByHandle",
      "CryptCreateHash",
      "ReadFile",
      "CryptHashData",
      "ReadFile",
      "CryptGetHashParam",
      "CryptDestroyHash",
      "CryptReleaseContext",
      "CreateProcessW",
      "CreateFileW D:\\WinBlue\\Install_CD\\Setup.exe (identify)",
      "GetFileInformationByHandle",
      "CloseHandle",
      "CreateFileW D:\\WinBlue\\Install_CD\\update.iss (identify)",
      "GetFileInformationByHandle",
      "CloseHandle",
      "QueryFullProcessImageNameW",
      "CreateFileW D:\\WinBlue\\Install_CD\\Setup.exe (identify)",
      "GetFileInformationByHandle",
      "CloseHandle",
      "ResumeThread",
      "WaitForSingleObject",
      "CloseHandle",
      "CloseHandle",
      "CloseHandle",
      "CloseHandle",
      "CloseHandle",
      "CloseHandle",
  };
  // An exact comparison, so an additional, missing or reordered call fails the test even if the
  // outcome is the same.
  EXPECT_EQ(machine.events, events);
}

// A path re-pointed between the check and the start: the child, suspended,
// is ended before it runs, and waited for; nothing is resumed.
TEST(PinningTest, AReplacedFileEndsTheChildBeforeItRuns) {
  // Normal mode on a machine without the product: a single file is held, which keeps the list of
  // closes short.
  sim::Machine& machine = MakePinnedMachine(u"6.1", false);
  // The hook fires during the start, after the check has passed, so only the confirmation of the
  // suspended child can notice the change.
  machine.whileStarting = [] { sim::Repoint(u"D:\\Win7"); };
  EXPECT_EQ(RunWith(u"/x"), 577u);
  // If no process was started, the search returns the end, the tail is empty and the comparison
  // below fails cleanly.
  const auto start = std::find(machine.events.begin(), machine.events.end(), "CreateProcessW");
  const std::vector<std::string> tail(start, machine.events.end());
  // The image's name is not asked for, since the path has already failed, and ResumeThread must
  // not appear. The child is ended with the launcher's own exit code, 577. TerminateProcess only
  // begins the ending, so the wait comes before the handles are closed. The last five closes are
  // for two folders, one file, the process and its thread.
  const std::vector<std::string> expected = {
      "CreateProcessW",
      "CreateFileW D:\\Win7\\Install_CD\\Setup.exe (identify)",
      "GetFileInformationByHandle",
      "CloseHandle",
      "TerminateProcess 577",
      "WaitForSingleObject",
      "CloseHandle",
      "CloseHandle",
      "CloseHandle",
      "CloseHandle",
      "CloseHandle",
  };
  EXPECT_EQ(tail, expected);
  // The tail already holds six closes, one from the identification and five at the end. A total of
  // six therefore shows that no handle was closed before the start, when the holds must still be
  // in place.
  EXPECT_EQ(std::count(machine.events.begin(), machine.events.end(), "CloseHandle"), 6);
}

// Where the held steps of a path begin: below its volume's root.
TEST(PinningTest, VolumeRootLength) {
  const struct {
    const char16_t* path;
    size_t length;
  } cases[] = {
      {u"D:\\Win7\\Install_CD\\Setup.exe", 3},
      {u"\\\\server\\share\\Win7\\Install_CD\\Setup.exe", 15},
      {u"\\\\?\\D:\\Win7\\Setup.exe", 7},
      {u"\\\\.\\D:\\Win7\\Setup.exe", 7},
      {u"\\\\?\\UNC\\server\\share\\Win7\\Setup.exe", 21},
      {u"\\\\?\\Volume{5E0D7B94}\\Win7\\Setup.exe", 21},
      // None: a path the launcher never resolves to.
      {u"", 0},
      {u"D:Win7\\Setup.exe", 0},
      {u"Win7\\Setup.exe", 0},
      {u"\\Win7\\Setup.exe", 0},
      {u"\\\\server", 0},
      {u"\\\\server\\share", 0},
      {u"\\\\\\share\\Win7", 0},
      {u"\\\\?\\UNC\\server\\", 0},
  };
  for (const auto& c : cases) {
    // The copy serves the failure message alone, which needs narrow text; the paths above are
    // ASCII, so narrowing each unit loses nothing.
    const std::u16string path = c.path;
    EXPECT_EQ(launcher::VolumeRootLength(c.path), c.length)
        << std::string(path.begin(), path.end());
  }
}

}  // namespace

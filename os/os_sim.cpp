// The simulated Windows behind os/os.h, for host tests.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include "os/os.h"
#include "os/sim.h"

namespace sim {
namespace {

// The bytes go out exactly as stored: a string ends with a terminator only when data holds one, as
// SetStringValue sees to.
struct Value {
  uint32_t type;
  std::vector<uint8_t> data;
};

// OpenLocalMachineKey refuses an open that asks for a right outside allowedAccess; the two view
// flags are not counted as rights.
struct RegistryKey {
  uint32_t allowedAccess;
  std::map<std::u16string, Value> values;  // by upper-case name
};

// kFile stands for all three file opens (for reading, of a path step, to identify), so
// ReadFileIdentity and CloseHandle take a handle from any of them.
enum class HandleKind { kProcess, kThread, kKey, kFile, kHasher, kHash };

// A record stays in the map after its handle is closed, and handle numbers are not used again.
// That is how a second close or a late use can be told from a handle that never existed. closes ==
// 0 means open.
struct HandleRecord {
  HandleKind kind;
  std::string what;
  int closes;
  std::u16string keyPath;  // physical path, for keys; upper-case full path, for files
  uint32_t access = 0;     // files: Access bits
  uint32_t share = 0;
  size_t position = 0;
  std::string hashed;              // hashes: every byte handed in
  // Taken at the open: a later Repoint changes what the path reaches, but not what this handle
  // reports, and a caller finds the swap by comparing the two.
  os::FileIdentity identity = {};  // files: the object opened
};

// All that belongs to the current machine. EndMachine replaces it as a whole, so handles, call
// counts and file indexes start afresh with the next one; what must outlive a machine goes into
// History.
struct State {
  Machine machine;
  std::map<std::u16string, RegistryKey> keys;   // by upper-case physical path
  std::map<std::u16string, EntryKind> entries;  // by upper-case full path
  std::map<std::u16string, std::string> contents;
  std::map<uintptr_t, HandleRecord> handles;
  uintptr_t nextHandle = 0x100;
  std::map<Call, int> callCounts;
  std::map<std::u16string, uint32_t> indexes;  // file index by upper-case full path
  uint32_t nextIndex = 0x1000;
  std::vector<std::u16string> reparsePoints;  // upper-case full paths
  // The one child: the image it was started from, and how it stands.
  std::u16string childImage;
  // Set by StartProcess from the creation flags and cleared by ResumeChild. EndChild leaves it
  // set, so WaitForProcess has to look at childEnded as well.
  bool childSuspended = false;
  bool childEnded = false;
};

// Built at the first use, so it is ready whatever order static objects are set up in. EndMachine
// assigns to this same object, so a reference to it or to its machine stays valid from one machine
// to the next; iterators into its maps do not.
State& TheState() {
  static State state;
  return state;
}

// What the machines ended since the last TakeProblems left wrong, and the
// number of the Reset that started the current one (0: none yet).
struct History {
  std::vector<std::string> problems;
  int machine = 0;
};

History& TheHistory() {
  static History history;
  return history;
}

// Files the current machine's problems under its number and forgets it.
void EndMachine() {
  History& history = TheHistory();
  const std::string name =
      history.machine == 0 ? std::string() : "machine " + std::to_string(history.machine) + ": ";
  // HandleProblems reads the current state, so it has to run before the next line throws that
  // state away.
  for (const std::string& problem : HandleProblems()) history.problems.push_back(name + problem);
  TheState() = State();
}

// Folds a to z alone. Names that differ in the case of a letter outside ASCII are two different
// names here, for files and for registry keys.
std::u16string Upper(const std::u16string& s) {
  std::u16string out = s;
  for (char16_t& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return out;
}

// For events and problem texts: a unit outside ASCII becomes one '?', so two different paths can
// read the same there.
std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// A string shorter than prefix compares unequal, so it needs no length check of its own.
bool StartsWith(const std::u16string& s, const std::u16string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The key a path names in a view, in 64-bit (physical) terms.
std::u16string PhysicalKeyPath(View view, const std::u16string& path) {
  std::u16string upper = Upper(path);
  const bool native64 = TheState().machine.architecture == os::kArchitectureAmd64 ||
                        TheState().machine.architecture == os::kArchitectureIa64;
  // A 32-bit Windows has a single view, and the 64-bit view is the physical one already: neither
  // is redirected. For the 32-bit view on a 64-bit machine, u"Software\\Example" becomes
  // SOFTWARE\WOW6432NODE\EXAMPLE.
  if (!native64 || view == View::k64) return upper;
  const std::u16string software = u"SOFTWARE";
  if (upper == software) return u"SOFTWARE\\WOW6432NODE";
  // The backslash belongs to the test: without it a key such as SOFTWAREX would be redirected too.
  if (!StartsWith(upper, software + u"\\")) return upper;
  // A path that names the redirected branch itself stays as it is, or it would gain a second
  // WOW6432NODE.
  if (StartsWith(upper, u"SOFTWARE\\WOW6432NODE\\") || upper == u"SOFTWARE\\WOW6432NODE")
    return upper;
  // The + 1 skips the backslash after SOFTWARE, since the literal brings its own.
  return u"SOFTWARE\\WOW6432NODE\\" + upper.substr(software.size() + 1);
}

// In quotation marks, with every unit outside printable ASCII as \uXXXX.
std::string Quoted(const std::u16string& s) {
  std::string out = "\"";
  for (char16_t c : s) {
    if (c == u'"' || c == u'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      // A backslash, the u, four digits and the terminator make 7 bytes. A unit is at most 0xFFFF,
      // so it never needs a fifth digit.
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\u%04X", static_cast<unsigned>(c));
      out += escape;
    }
  }
  return out + "\"";
}

// A null pointer reads as an empty string, so the functions that take a path through here see an
// empty path instead of crashing.
std::u16string ToString(const os::Char* s) {
  return s != nullptr ? std::u16string(s) : std::u16string();
}

void Event(const std::string& text) { TheState().machine.events.push_back(text); }

// True when the call is to fail now; sets the last error.
bool Forced(Call call, uint32_t* error) {
  State& state = TheState();
  // Counted whether or not a failure is set, so pass counts from the machine's start, not from
  // FailCall. With pass 2 the calls numbered 0 and 1 go through, and the third and all later ones
  // fail. When the result is false, *error keeps what the caller put there, which several callers
  // use as their default.
  const int made = state.callCounts[call]++;
  auto found = state.machine.failures.find(call);
  if (found == state.machine.failures.end() || made < found->second.pass) return false;
  *error = found->second.error;
  return true;
}

// Handles are numbers that point at nothing: a handle of any kind is one.
template <typename Handle>
Handle NewHandle(HandleKind kind, const std::string& what,
                 const std::u16string& keyPath = std::u16string()) {
  State& state = TheState();
  // Numbers start above zero and step by 4, so none of them reads as a null handle. The kind is
  // not part of the number; it is looked up in the record.
  const uintptr_t value = state.nextHandle;
  state.nextHandle += 4;
  state.handles[value] = {kind, what, 0, keyPath, 0, 0, 0, std::string()};
  return reinterpret_cast<Handle>(value);
}

template <typename Handle>
uintptr_t HandleValue(Handle handle) {
  return reinterpret_cast<uintptr_t>(handle);
}

// Closes handle, which must be of one of the kinds `closes` allows.
bool Close(uintptr_t handle, bool (*closes)(HandleKind), const char* call) {
  State& state = TheState();
  auto found = state.handles.find(handle);
  if (found == state.handles.end()) {
    state.machine.faults.push_back(std::string(call) + " of an unknown handle");
    return false;
  }
  HandleRecord& record = found->second;
  // A close through the wrong call is recorded but still counts as the close, so one mistake is
  // not reported a second time as a handle left open.
  if (!closes(record.kind))
    state.machine.faults.push_back(std::string(call) + " of " + record.what);
  // The count goes up before the test, so the first close passes with 1 and a repeated one is a
  // fault and returns false.
  if (++record.closes > 1) {
    state.machine.faults.push_back(std::string(call) + " again of " + record.what);
    return false;
  }
  return true;
}

// Reads every unit of a buffer the caller says is that large. Nothing
// changes, but a caller that claims more than it has is caught.
void TouchBuffer(const void* buffer, size_t bytes) {
  // volatile keeps the compiler from dropping reads whose result nobody uses; the reads are the
  // whole point, as a memory checker can then see one past the end.
  const volatile unsigned char* p = static_cast<const volatile unsigned char*>(buffer);
  unsigned char sink = 0;
  for (size_t i = 0; i < bytes; ++i) sink ^= p[i];
  (void)sink;
}

// The open handle of that kind, or null after recording the misuse.
HandleRecord* OpenHandle(uintptr_t handle, HandleKind kind, const char* call) {
  // An unknown number, a handle of another kind and a closed handle all end in the same fault. The
  // pointer returned stays good while other handles are added, since a std::map does not move its
  // elements.
  State& state = TheState();
  auto found = state.handles.find(handle);
  if (found == state.handles.end() || found->second.kind != kind || found->second.closes != 0) {
    state.machine.faults.push_back(std::string(call) + " on something not open for it");
    return nullptr;
  }
  return &found->second;
}

bool IsKernelObject(HandleKind kind) {
  return kind == HandleKind::kProcess || kind == HandleKind::kThread || kind == HandleKind::kFile;
}

// Windows' sharing rule: a new open must allow what every open handle of
// the file does, and each of them must allow what the new one asks for.
uint32_t SharingError(const std::u16string& upperPath, uint32_t access, uint32_t share) {
  // Both directions are tested against each open handle of the path. With a file held for reading
  // and shared for reading, a new open for writing fails on the first half; a new reader that
  // shares reading passes both. An open with access 0 that shares everything passes against any
  // handle, which is what OpenToIdentify relies on.
  for (const auto& [value, record] : TheState().handles)
    if (record.kind == HandleKind::kFile && record.closes == 0 && record.keyPath == upperPath &&
        ((access & ~record.share) != 0 || (record.access & ~share) != 0))
      return kErrorSharingViolation;
  return 0;
}

// An entry, or a directory that holds one: the file system's folders are
// there because their entries are.
bool IsDirectory(const std::u16string& upperPath) {
  const State& state = TheState();
  auto found = state.entries.find(upperPath);
  if (found != state.entries.end()) return found->second == EntryKind::kDirectory;
  // With the backslash added, D:\AB is not taken for something inside D:\A.
  const std::u16string below = upperPath + u"\\";
  // The map is sorted, so paths that start with below stand together from this position on:
  // looking at the first is enough.
  auto next = state.entries.lower_bound(below);
  return next != state.entries.end() && StartsWith(next->first, below);
}

// Wider than PathExists: a folder that is there just because entries lie below it counts here, so
// every step of a path can be opened without being added by itself.
bool Exists(const std::u16string& upperPath) {
  return TheState().entries.count(upperPath) != 0 || IsDirectory(upperPath);
}

// The object the path reaches now: its volume by drive letter, its index
// given at the first look and changed by Repoint.
os::FileIdentity IdentityOf(const std::u16string& upperPath) {
  State& state = TheState();
  auto found = state.indexes.find(upperPath);
  // A path keeps the index it got first, so two looks at it agree until Repoint gives it a new
  // one.
  if (found == state.indexes.end())
    found = state.indexes.emplace(upperPath, state.nextIndex++).first;
  // The directory attribute for a folder, the archive attribute for anything else; the reparse bit
  // is added to either.
  uint32_t attributes = IsDirectory(upperPath) ? 0x10 : 0x20;
  if (std::find(state.reparsePoints.begin(), state.reparsePoints.end(), upperPath) !=
      state.reparsePoints.end())
    attributes |= os::kFileAttributeReparsePoint;
  os::FileIdentity identity = {};
  identity.attributes = attributes;
  // The first unit is the drive letter, so paths on one drive share a serial number: D is 0x44 and
  // gives 0x5EA1044. Callers make sure that the path exists first.
  identity.volumeSerialNumber = 0x5EA1000u + upperPath[0];
  identity.indexLow = found->second;
  return identity;
}

// SHA-256 (FIPS 180-4), written here so that the host tests never take
// the digest from the side they check.
std::vector<uint8_t> Sha256(const std::string& message) {
  static const uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // Padding is one 0x80 byte, zeros up to 56 bytes in the last block, then the length in bits as 8
  // bytes. A 3-byte message gets 52 zeros and fits one block of 64; a 56-byte message has no room
  // left for the length and runs to 128.
  std::string padded = message + '\x80';
  while (padded.size() % 64 != 56) padded += '\0';
  // Widened before the multiplication, so the bit count does not wrap where size_t has 32 bits.
  const uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
  for (int i = 7; i >= 0; --i) padded += static_cast<char>((bits >> (i * 8)) & 0xFF);
  // n has to stay between 1 and 31, as it does below: a shift by 32 is undefined.
  auto rotate = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (size_t block = 0; block < padded.size(); block += 64) {
    uint32_t w[64];
    // Words are big-endian: the first byte ends up highest. The cast to uint8_t matters where char
    // is signed, since a byte of 0x80 or more would otherwise spread ones over the upper bits.
    for (int i = 0; i < 16; ++i) {
      w[i] = 0;
      for (int j = 0; j < 4; ++j)
        w[i] = (w[i] << 8) | static_cast<uint8_t>(padded[block + 4 * i + j]);
    }
    // Each further word is made from four earlier ones, the nearest two back, so the loop must run
    // upwards.
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t v[8];
    std::memcpy(v, h, sizeof(v));
    for (int i = 0; i < 64; ++i) {
      const uint32_t s1 = rotate(v[4], 6) ^ rotate(v[4], 11) ^ rotate(v[4], 25);
      const uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const uint32_t t1 = v[7] + s1 + choice + k[i] + w[i];
      const uint32_t s0 = rotate(v[0], 2) ^ rotate(v[0], 13) ^ rotate(v[0], 22);
      const uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      // Everything that reads the old values is computed by now. The move shifts the eight
      // variables up by one, so v[4] now holds the old v[3], to which t1 is added, and v[0] is
      // free for the new sum.
      std::memmove(v + 1, v, 7 * sizeof(uint32_t));
      v[4] += t1;
      v[0] = t1 + s0 + majority;
    }
    // The block's result is added to the running hash rather than replacing it, so each block
    // depends on all those before it.
    for (int i = 0; i < 8; ++i) h[i] += v[i];
  }
  std::vector<uint8_t> digest;
  for (uint32_t word : h)
    for (int i = 3; i >= 0; --i) digest.push_back(static_cast<uint8_t>(word >> (i * 8)));
  return digest;
}

}  // namespace

bool operator==(const ProcessStart& a, const ProcessStart& b) {
  return a.application == b.application && a.commandLine == b.commandLine &&
         a.inheritHandles == b.inheritHandles && a.creationFlags == b.creationFlags;
}

bool operator==(const KeyOpen& a, const KeyOpen& b) {
  return a.path == b.path && a.access == b.access && a.status == b.status;
}

void PrintTo(const ProcessStart& start, std::ostream* out) {
  *out << "{" << Quoted(start.application) << ", " << Quoted(start.commandLine) << ", inherit "
       << start.inheritHandles << ", flags " << start.creationFlags << "}";
}

// std::hex sticks to the stream, so std::dec is put back before the status; without it a status of
// 161 would print as a1.
void PrintTo(const KeyOpen& open, std::ostream* out) {
  *out << "{" << Quoted(open.path) << ", access 0x" << std::hex << open.access << std::dec
       << ", status " << open.status << "}";
}

// Ends the machine before, filing its faults and open handles under its number, so one test can
// run several machines and still tell whose problem is whose. A reference from an earlier Reset
// now names the new machine.
Machine& Reset() {
  EndMachine();
  ++TheHistory().machine;
  return TheState().machine;
}

// A key that is there already keeps its values and just gets the new access. Parent keys are not
// created, and opening one of them still reports it as not found.
void AddKey(View view, const std::u16string& path, uint32_t allowedAccess) {
  TheState().keys[PhysicalKeyPath(view, path)].allowedAccess = allowedAccess;
}

void SetValue(View view, const std::u16string& path, const std::u16string& name, uint32_t type,
              const std::vector<uint8_t>& data) {
  const std::u16string physical = PhysicalKeyPath(view, path);
  auto found = TheState().keys.find(physical);
  // A value may be set without adding its key first: the key is then made with AddKey's default
  // access. An existing key keeps the access it has.
  if (found == TheState().keys.end()) {
    AddKey(view, path);
    found = TheState().keys.find(physical);
  }
  found->second.values[Upper(name)] = {type, data};
}

void SetStringValue(View view, const std::u16string& path, const std::u16string& name,
                    const std::u16string& value) {
  // Size in bytes, terminator included: three characters take (3 + 1) * 2 = 8 bytes. c_str()
  // guarantees the terminator that the copy reads.
  std::vector<uint8_t> data((value.size() + 1) * 2);
  std::memcpy(data.data(), value.c_str(), data.size());
  SetValue(view, path, name, kRegSz, data);
}

void AddEntry(const std::u16string& fullPath, EntryKind kind) {
  TheState().entries[Upper(fullPath)] = kind;
}

// An entry added through AddEntry alone has no content and reads as an empty file.
void AddFile(const std::u16string& fullPath, const std::string& content) {
  AddEntry(fullPath);
  TheState().contents[Upper(fullPath)] = content;
}

// Changes nothing but the attributes that a later open of this exact path reports; the path still
// opens, and paths below it are not marked.
void MarkReparsePoint(const std::u16string& fullPath) {
  TheState().reparsePoints.push_back(Upper(fullPath));
}

void Repoint(const std::u16string& fullPath) {
  State& state = TheState();
  const std::u16string upper = Upper(fullPath);
  // Gives the path and all below it new objects, as a swapped directory would: for D:\A also
  // D:\A\X, but not D:\AB. Paths nobody has looked at yet have no index and get a fresh one at
  // their first look. Handles already open keep the old identity.
  for (auto& [path, index] : state.indexes)
    if (path == upper || StartsWith(path, upper + u"\\")) index = state.nextIndex++;
}

// Answers whether an open would succeed now, 0 for yes, without making a handle or an event and
// without counting as a call. Run from a hook, it can show that a held file refuses writing or
// deletion.
uint32_t TryOpen(const std::u16string& fullPath, uint32_t access, uint32_t share) {
  const std::u16string upper = Upper(fullPath);
  if (!Exists(upper)) return os::kErrorFileNotFound;
  return SharingError(upper, access, share);
}

void DeleteValue(View view, const std::u16string& path, const std::u16string& name) {
  auto found = TheState().keys.find(PhysicalKeyPath(view, path));
  if (found != TheState().keys.end()) found->second.values.erase(Upper(name));
}

// One failure per kind of call: a second FailCall for the same call replaces the first. Calls made
// before it still count towards pass.
void FailCall(Call call, uint32_t error, int pass) {
  TheState().machine.failures[call] = {error, pass};
}

// Reads without changing anything, so it may be called in the middle of a run; a handle still in
// use then shows up as left open.
std::vector<std::string> HandleProblems() {
  State& state = TheState();
  std::vector<std::string> problems = state.machine.faults;
  for (const auto& [value, record] : state.handles)
    if (record.closes == 0) problems.push_back(record.what + " left open");
  return problems;
}

// Ends the current machine first, so that its problems are in the list too. The list is copied
// before the history is cleared, and numbering starts again at 0.
std::vector<std::string> TakeProblems() {
  EndMachine();
  const std::vector<std::string> problems = TheHistory().problems;
  TheHistory() = History();
  return problems;
}

}  // namespace sim

namespace os {

using sim::TheState;

const Char* ReadCommandLine() { return TheState().machine.commandLine.c_str(); }

void* ModuleInstance() { return reinterpret_cast<void*>(0x400000); }

int StartupShowCommand() { return TheState().machine.showCommand; }

// An exception leaves the function without returning, as [[noreturn]] demands, yet lets the host
// process live on and see the exit code in the text.
void EndProcess(uint32_t exitCode) {
  throw std::runtime_error("EndProcess(" + std::to_string(exitCode) + ")");
}

void EndProcessAtOnce(uint32_t exitCode) {
  throw std::runtime_error("EndProcessAtOnce(" + std::to_string(exitCode) + ")");
}

// A constant, so that every run gives the same result.
uint32_t StartupEntropy() { return 0x5EED; }

uint16_t NativeProcessorArchitecture() {
  sim::Event("GetNativeSystemInfo");
  return TheState().machine.architecture;
}

uint32_t ResolveFullPath(const Char* path, uint32_t capacity, Char* buffer) {
  sim::Machine& machine = TheState().machine;
  const std::u16string input = sim::ToString(path);
  machine.resolvedPaths.push_back(input);
  sim::Event("GetFullPathNameW " + sim::Narrow(input));
  uint32_t error = 0;
  // Before any failure is decided, so a capacity that is too large is caught on the failing paths
  // as well.
  sim::TouchBuffer(buffer, capacity * sizeof(Char));
  if (sim::Forced(sim::Call::kResolveFullPath, &error)) {
    machine.lastError = error;
    return 0;
  }
  if (input.empty()) {
    machine.lastError = sim::kErrorInvalidName;
    return 0;
  }
  // Split into a drive and components, joining relative paths to the
  // current directory.
  const std::u16string& cwd = machine.currentDirectory;
  // With D:\Media as the current directory, setup.exe becomes D:\Media\setup.exe and \setup.exe
  // becomes D:\setup.exe.
  std::u16string full;
  if (input.size() >= 2 && input[1] == u':')
    full = input;
  else if (input[0] == u'\\')
    full = cwd.substr(0, 2) + input;
  else
    full = cwd + u"\\" + input;
  const std::u16string drive = full.substr(0, 2);
  std::vector<std::u16string> parts;
  size_t start = 2;
  // The last component has no backslash after it: end is then the full length, and start goes one
  // past it, which ends the loop. A path that ends in a backslash gives one more, empty part,
  // which is dropped.
  while (start <= full.size()) {
    size_t end = full.find(u'\\', start);
    if (end == std::u16string::npos) end = full.size();
    const std::u16string part = full.substr(start, end - start);
    // At the root there is nothing left to remove and the path stays there: D:\a\..\..\b gives
    // D:\b. Doubled backslashes and single dots fall out in the next branch.
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  // Windows drops trailing blanks and dots from the last component.
  if (!parts.empty()) {
    std::u16string& last = parts.back();
    while (!last.empty() && (last.back() == u' ' || last.back() == u'.')) last.pop_back();
    // A last component made of nothing but blanks and dots disappears altogether.
    if (last.empty()) parts.pop_back();
  }
  std::u16string result = drive + u"\\";
  for (size_t i = 0; i < parts.size(); ++i) result += (i == 0 ? u"" : u"\\") + parts[i];
  const uint32_t length = static_cast<uint32_t>(result.size());
  // Two different counts, as in Windows: D:\a has 4 units, so a capacity of 5 returns 4, while a
  // capacity of 4 returns 5 and leaves the buffer as it was. A caller tells them apart by
  // comparing the result with the capacity.
  if (length + 1 > capacity) return length + 1;
  std::memcpy(buffer, result.c_str(), (length + 1) * sizeof(Char));
  return length;
}

bool PathExists(const Char* path) {
  sim::Event("GetFileAttributesW " + sim::Narrow(sim::ToString(path)));
  uint32_t error = 0;
  if (sim::Forced(sim::Call::kPathExists, &error)) {
    TheState().machine.lastError = error;
    return false;
  }
  // Looks for the exact entry: a folder known just from the entries below it is not found here,
  // unlike in Exists.
  return TheState().entries.count(sim::Upper(sim::ToString(path))) != 0;
}

bool StartProcess(const Char* application, Char* commandLine, bool inheritHandles,
                  uint32_t creationFlags, ChildProcess* child) {
  sim::Machine& machine = TheState().machine;
  const std::u16string name = sim::ToString(application);
  // CreateProcessW may write to the command line, up to its terminator.
  sim::TouchBuffer(commandLine, (sim::ToString(commandLine).size() + 1) * sizeof(Char));
  // Recorded before the outcome is known, so attempts that fail are in the list too.
  machine.processStarts.push_back(
      {name, sim::ToString(commandLine), inheritHandles, creationFlags});
  sim::Event("CreateProcessW");
  // Runs before the image is looked up, so whatever the hook changes or tries to open falls
  // between the caller's checks and the start.
  if (machine.whileStarting) machine.whileStarting();
  uint32_t error = 0;
  const bool forced = sim::Forced(sim::Call::kStartProcess, &error);
  if (!forced) {
    // The last case opens the image for reading, sharing reading and deletion: it goes together
    // with a file held by OpenFileForReading, but not with one that someone has open for writing.
    auto entry = TheState().entries.find(sim::Upper(name));
    if (entry == TheState().entries.end())
      error = kErrorFileNotFound;
    else if (entry->second == sim::EntryKind::kDirectory)
      error = sim::kErrorAccessDenied;
    else if (entry->second == sim::EntryKind::kNotExecutable)
      error = sim::kErrorBadExeFormat;
    else
      error = sim::TryOpen(name, sim::kRead, sim::kRead | sim::kDelete);
  }
  // forced is tested by itself because a forced error may be 0: the start then fails with a last
  // error that says nothing.
  if (forced || error != 0) {
    machine.lastError = error;
    return false;
  }
  // Two handles, and both have to be closed; either one left open becomes a problem of its own.
  child->process = sim::NewHandle<ProcessHandle>(sim::HandleKind::kProcess, "process handle");
  child->thread = sim::NewHandle<ThreadHandle>(sim::HandleKind::kThread, "thread handle");
  TheState().childImage = name;
  TheState().childSuspended = (creationFlags & kCreateSuspended) != 0;
  return true;
}

bool WaitForProcess(ProcessHandle process) {
  sim::Event("WaitForSingleObject");
  uint32_t error = 0;
  // WAIT_FAILED with the chosen error, 0 included: a failure that says nothing.
  if (sim::Forced(sim::Call::kWaitForProcess, &error)) {
    TheState().machine.lastError = error;
    return false;
  }
  // A bad handle is recorded as a fault, but the wait goes on, so the rest of the run can still be
  // seen.
  auto found = TheState().handles.find(sim::HandleValue(process));
  if (found == TheState().handles.end() || found->second.kind != sim::HandleKind::kProcess ||
      found->second.closes != 0)
    TheState().machine.faults.push_back("wait on something not an open process");
  // A child ended by EndChild while suspended is really gone, so waiting for it is right and
  // passes.
  if (TheState().childSuspended && !TheState().childEnded) {
    // It would never end: the wait would never return.
    TheState().machine.faults.push_back("wait on a child still suspended");
    return true;
  }
  // Stands for the time in which the setup program runs, so a hook can test what the launcher
  // holds meanwhile. It is skipped for a child that was ended.
  if (!TheState().childEnded && TheState().machine.whileChildRuns)
    TheState().machine.whileChildRuns();
  return true;
}

bool ReadExitCode(ProcessHandle process, uint32_t* exitCode) {
  sim::Event("GetExitCodeProcess");
  uint32_t error = 0;
  if (sim::Forced(sim::Call::kReadExitCode, &error)) {
    TheState().machine.lastError = error;
    return false;
  }
  // A bad handle is noted as a fault and the call still succeeds, with the exit code set in the
  // machine.
  auto found = TheState().handles.find(sim::HandleValue(process));
  if (found == TheState().handles.end() || found->second.kind != sim::HandleKind::kProcess ||
      found->second.closes != 0)
    TheState().machine.faults.push_back("exit code of something not an open process");
  *exitCode = TheState().machine.childExitCode;
  return true;
}

namespace {

bool CloseKernelObject(uintptr_t handle) {
  sim::Event("CloseHandle");
  // The close is booked before a failure is forced, so a handle whose close is made to fail is not
  // reported as left open too.
  const bool closed = sim::Close(handle, sim::IsKernelObject, "CloseHandle");
  uint32_t error = 0;
  if (sim::Forced(sim::Call::kCloseObject, &error)) {
    TheState().machine.lastError = error;
    return false;
  }
  return closed;
}

}  // namespace

bool CloseObject(ProcessHandle process) { return CloseKernelObject(sim::HandleValue(process)); }

bool CloseObject(ThreadHandle thread) { return CloseKernelObject(sim::HandleValue(thread)); }

bool CloseObject(FileHandle file) { return CloseKernelObject(sim::HandleValue(file)); }

bool OpenFileForReading(const Char* path, FileHandle* file) {
  const std::u16string name = sim::ToString(path);
  sim::Event("CreateFileW " + sim::Narrow(name));
  const std::u16string upper = sim::Upper(name);
  uint32_t error = 0;
  if (!sim::Forced(sim::Call::kOpenFile, &error)) {
    // Needs an entry of its own: a folder known just from what lies below it gives "file not
    // found", and one that was added as a directory gives "access denied".
    auto entry = TheState().entries.find(upper);
    if (entry == TheState().entries.end())
      error = kErrorFileNotFound;
    else if (entry->second == sim::EntryKind::kDirectory)
      error = sim::kErrorAccessDenied;
    else
      error = sim::SharingError(upper, sim::kRead, sim::kRead);
    if (error == 0) {
      *file =
          sim::NewHandle<FileHandle>(sim::HandleKind::kFile, "file " + sim::Narrow(name), upper);
      sim::HandleRecord& record = TheState().handles[sim::HandleValue(*file)];
      // These two are what later opens are measured against: while the handle is open, writing and
      // deleting are refused and other readers that share reading get in.
      record.access = sim::kRead;
      record.share = sim::kRead;
      record.identity = sim::IdentityOf(upper);
      return true;
    }
  }
  TheState().machine.lastError = error;
  return false;
}

namespace {

// CreateFileW of a file or directory with the access and share given:
// false, with the last error set, when it fails.
bool OpenEntry(const std::u16string& name, sim::Call call, const char* what, uint32_t access,
               uint32_t share, FileHandle* file) {
  const std::u16string upper = sim::Upper(name);
  uint32_t error = 0;
  if (!sim::Forced(call, &error)) {
    // Folders that exist through their entries can be opened as well. The error is the sharing
    // result itself, 0 when nothing stands in the way.
    error = !sim::Exists(upper) ? kErrorFileNotFound : sim::SharingError(upper, access, share);
    if (error == 0) {
      *file = sim::NewHandle<FileHandle>(sim::HandleKind::kFile,
                                         std::string(what) + " " + sim::Narrow(name), upper);
      sim::HandleRecord& record = TheState().handles[sim::HandleValue(*file)];
      record.access = access;
      record.share = share;
      record.identity = sim::IdentityOf(upper);
      return true;
    }
  }
  TheState().machine.lastError = error;
  return false;
}

}  // namespace

bool OpenPathStep(const Char* path, FileHandle* step) {
  const std::u16string name = sim::ToString(path);
  sim::Event("CreateFileW " + sim::Narrow(name) + " (step)");
  // Deletion is not shared, so while the step is held an open with delete access, which a rename
  // or removal needs, gets a sharing violation.
  return OpenEntry(name, sim::Call::kOpenPathStep, "step", sim::kRead, sim::kRead | sim::kWrite,
                   step);
}

bool OpenToIdentify(const Char* path, FileHandle* file) {
  const std::u16string name = sim::ToString(path);
  sim::Event("CreateFileW " + sim::Narrow(name) + " (identify)");
  // Attributes only: no access that a share mode is checked against.
  return OpenEntry(name, sim::Call::kOpenToIdentify, "identify", 0,
                   sim::kRead | sim::kWrite | sim::kDelete, file);
}

bool ReadFileIdentity(FileHandle file, FileIdentity* identity) {
  sim::Event("GetFileInformationByHandle");
  sim::HandleRecord* record =
      sim::OpenHandle(sim::HandleValue(file), sim::HandleKind::kFile, "GetFileInformationByHandle");
  // The default for a handle that is not open: the test below then stops before Forced, which
  // neither counts the call nor changes the error.
  uint32_t error = sim::kErrorInvalidHandle;
  if (record == nullptr || sim::Forced(sim::Call::kReadIdentity, &error)) {
    TheState().machine.lastError = error;
    return false;
  }
  *identity = record->identity;
  return true;
}

bool ResumeChild(ThreadHandle thread) {
  sim::Event("ResumeThread");
  uint32_t error = sim::kErrorInvalidHandle;
  if (sim::OpenHandle(sim::HandleValue(thread), sim::HandleKind::kThread, "ResumeThread") ==
          nullptr ||
      sim::Forced(sim::Call::kResumeChild, &error)) {
    TheState().machine.lastError = error;
    return false;
  }
  // Recorded, but the call succeeds, as ResumeThread does for a thread that is not suspended.
  if (!TheState().childSuspended) TheState().machine.faults.push_back("resume of a running child");
  TheState().childSuspended = false;
  return true;
}

bool EndChild(ProcessHandle process, uint32_t exitCode) {
  sim::Event("TerminateProcess " + std::to_string(exitCode));
  uint32_t error = sim::kErrorInvalidHandle;
  if (sim::OpenHandle(sim::HandleValue(process), sim::HandleKind::kProcess, "TerminateProcess") ==
          nullptr ||
      sim::Forced(sim::Call::kEndChild, &error)) {
    TheState().machine.lastError = error;
    return false;
  }
  // The child's handles stay open after this and still have to be closed.
  TheState().childEnded = true;
  return true;
}

ImagePathResult ReadChildImagePath(ProcessHandle process, uint32_t capacity, Char* buffer) {
  sim::Event("QueryFullProcessImageNameW");
  sim::TouchBuffer(buffer, capacity * sizeof(Char));
  const sim::Machine& machine = TheState().machine;
  // Comes before the handle check and the forced failure: where Windows lacks the call, it cannot
  // fail either.
  if (!machine.imagePathKnown) return ImagePathResult::kUnknown;
  uint32_t error = sim::kErrorInvalidHandle;
  if (sim::OpenHandle(sim::HandleValue(process), sim::HandleKind::kProcess,
                      "QueryFullProcessImageNameW") == nullptr ||
      sim::Forced(sim::Call::kReadImagePath, &error)) {
    TheState().machine.lastError = error;
    return ImagePathResult::kFailed;
  }
  // Normally the path the child was started with; childImagePath lets a test report another file
  // as the image.
  const std::u16string image =
      machine.childImagePath.empty() ? TheState().childImage : machine.childImagePath;
  if (image.size() + 1 > capacity) {
    TheState().machine.lastError = sim::kErrorInsufficientBuffer;
    return ImagePathResult::kFailed;
  }
  std::memcpy(buffer, image.c_str(), (image.size() + 1) * sizeof(Char));
  return ImagePathResult::kRead;
}

bool ReadFileChunk(FileHandle file, void* buffer, uint32_t capacity, uint32_t* bytesRead) {
  sim::Event("ReadFile");
  sim::TouchBuffer(buffer, capacity);
  *bytesRead = 0;
  sim::HandleRecord* record =
      sim::OpenHandle(sim::HandleValue(file), sim::HandleKind::kFile, "ReadFile");
  uint32_t error = sim::kErrorInvalidHandle;
  if (record == nullptr || sim::Forced(sim::Call::kReadFile, &error)) {
    TheState().machine.lastError = error;
    return false;
  }
  // Content is found by path at each read and belongs to no handle; each handle keeps just its own
  // position.
  const std::string& content = TheState().contents[record->keyPath];
  // A 10-byte file read with a capacity of 4 gives 4, 4, 2 and then 0, which with a result of true
  // is the end of the file.
  const size_t count = std::min<size_t>(capacity, content.size() - record->position);
  std::memcpy(buffer, content.data() + record->position, count);
  record->position += count;
  *bytesRead = static_cast<uint32_t>(count);
  return true;
}

bool AcquireHashProvider(HashProvider* provider) {
  sim::Event("CryptAcquireContextW");
  uint32_t error = 0;
  if (sim::Forced(sim::Call::kAcquireHasher, &error)) {
    TheState().machine.lastError = error;
    return false;
  }
  *provider = sim::NewHandle<HashProvider>(sim::HandleKind::kHasher, "hash provider");
  return true;
}

bool CreateSha256(HashProvider provider, Hash* hash) {
  sim::Event("CryptCreateHash");
  uint32_t error = sim::kErrorInvalidHandle;
  if (sim::OpenHandle(sim::HandleValue(provider), sim::HandleKind::kHasher, "CryptCreateHash") ==
          nullptr ||
      sim::Forced(sim::Call::kCreateHash, &error)) {
    TheState().machine.lastError = error;
    return false;
  }
  *hash = sim::NewHandle<Hash>(sim::HandleKind::kHash, "hash");
  return true;
}

bool HashData(Hash hash, const void* data, uint32_t byteSize) {
  sim::Event("CryptHashData");
  sim::TouchBuffer(data, byteSize);
  sim::HandleRecord* record =
      sim::OpenHandle(sim::HandleValue(hash), sim::HandleKind::kHash, "CryptHashData");
  uint32_t error = sim::kErrorInvalidHandle;
  if (record == nullptr || sim::Forced(sim::Call::kHashData, &error)) {
    TheState().machine.lastError = error;
    return false;
  }
  // Pieces are collected and hashed when the value is read, so how a file was cut into chunks
  // makes no difference to the digest.
  record->hashed.append(static_cast<const char*>(data), byteSize);
  return true;
}

bool ReadSha256(Hash hash, uint8_t (&value)[kSha256Size]) {
  sim::Event("CryptGetHashParam");
  sim::TouchBuffer(value, sizeof(value));
  sim::HandleRecord* record =
      sim::OpenHandle(sim::HandleValue(hash), sim::HandleKind::kHash, "CryptGetHashParam");
  uint32_t error = sim::kErrorInvalidHandle;
  if (record == nullptr || sim::Forced(sim::Call::kReadHash, &error)) {
    TheState().machine.lastError = error;
    return false;
  }
  std::vector<uint8_t> digest = sim::Sha256(record->hashed);
  const int changed = TheState().machine.changedDigestByte;
  // Flips the lowest bit of one byte, so a comparison that skips this byte would wrongly pass. A
  // negative index changes nothing; others must lie within 0 to 31.
  if (changed >= 0) digest[static_cast<size_t>(changed)] ^= 0x01;
  std::memcpy(value, digest.data(), kSha256Size);
  return true;
}

bool DestroyHash(Hash hash) {
  sim::Event("CryptDestroyHash");
  return sim::Close(
      sim::HandleValue(hash), [](sim::HandleKind kind) { return kind == sim::HandleKind::kHash; },
      "CryptDestroyHash");
}

bool ReleaseHashProvider(HashProvider provider) {
  sim::Event("CryptReleaseContext");
  return sim::Close(
      sim::HandleValue(provider),
      [](sim::HandleKind kind) { return kind == sim::HandleKind::kHasher; }, "CryptReleaseContext");
}

// Calls that succeed leave the old value in place, so it means something just after a failure and
// before the next failing call.
uint32_t LastError() { return TheState().machine.lastError; }

LocalTime ReadLocalTime() { return TheState().machine.time; }

uint32_t CurrentThreadId() { return TheState().machine.threadId; }

void SendDebugOutput(const Char* text) {
  const std::u16string line = sim::ToString(text);
  if (line.size() > 1023)
    TheState().machine.faults.push_back("debug output longer than a trace line");
  TheState().machine.debugOutput.push_back(line);
}

int32_t OpenLocalMachineKey(const Char* subKey, uint32_t access, RegistryKey* key) {
  sim::Machine& machine = TheState().machine;
  const std::u16string path = sim::ToString(subKey);
  sim::Event("RegOpenKeyExW " + sim::Narrow(path));
  // Without the flag the view is the 32-bit one, as for a 32-bit process.
  const sim::View view = (access & kKeyWow6464Key) != 0 ? sim::View::k64 : sim::View::k32;
  int32_t status = 0;
  uint32_t forced = 0;
  const std::u16string physical = sim::PhysicalKeyPath(view, path);
  auto found = TheState().keys.find(physical);
  if (sim::Forced(sim::Call::kOpenKey, &forced))
    status = static_cast<int32_t>(forced);
  else if (found == TheState().keys.end())
    status = kErrorFileNotFound;
  else if ((access & ~(found->second.allowedAccess | kKeyWow6464Key | sim::kKeyWow6432Key)) != 0)
    status = sim::kErrorAccessDenied;
  // Failed opens are recorded too, with their status, so the list shows which keys were tried and
  // in what order.
  machine.keyOpens.push_back({path, access, status});
  if (status != 0) return status;
  *key = sim::NewHandle<RegistryKey>(sim::HandleKind::kKey, "key " + sim::Narrow(path), physical);
  return 0;
}

int32_t QueryValue(RegistryKey key, const Char* name, void* data, uint32_t* byteSize) {
  sim::Event("RegQueryValueExW");
  sim::State& state = TheState();
  auto handle = state.handles.find(sim::HandleValue(key));
  if (handle == state.handles.end() || handle->second.kind != sim::HandleKind::kKey ||
      handle->second.closes != 0) {
    state.machine.faults.push_back("query on something not an open key");
    return sim::kErrorInvalidHandle;
  }
  // Null data asks for the size alone, so *byteSize is no claim about a buffer then and is not
  // read as one.
  if (data != nullptr) sim::TouchBuffer(data, *byteSize);
  uint32_t forced = 0;
  if (sim::Forced(sim::Call::kQueryValue, &forced)) return static_cast<int32_t>(forced);
  // Looked up at each query, so a value set or deleted after the key was opened is seen through
  // the open handle.
  const sim::RegistryKey& registryKey = state.keys[handle->second.keyPath];
  auto value = registryKey.values.find(sim::Upper(sim::ToString(name)));
  if (value == registryKey.values.end()) return kErrorFileNotFound;
  const std::vector<uint8_t>& bytes = value->second.data;
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  // Nothing is copied in part: the caller learns the size needed and may ask again with a larger
  // buffer.
  if (data != nullptr && size > *byteSize) {
    *byteSize = size;
    return static_cast<int32_t>(sim::kErrorMoreData);
  }
  // An empty vector may give a null pointer, which memcpy must not be handed even for 0 bytes.
  if (data != nullptr && size != 0) std::memcpy(data, bytes.data(), size);
  *byteSize = size;
  return 0;
}

int32_t CloseKey(RegistryKey key) {
  sim::Event("RegCloseKey");
  // Closed first, as in CloseKernelObject, so a forced failure does not leave the key counted as
  // open. A second close returns the invalid-handle status.
  const bool closed = sim::Close(
      sim::HandleValue(key), [](sim::HandleKind kind) { return kind == sim::HandleKind::kKey; },
      "RegCloseKey");
  uint32_t forced = 0;
  if (sim::Forced(sim::Call::kCloseKey, &forced)) return static_cast<int32_t>(forced);
  return closed ? 0 : sim::kErrorInvalidHandle;
}

}  // namespace os

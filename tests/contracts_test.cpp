// Contracts that the types hold: a buffer of the wrong capacity or a handle
// of the wrong kind does not compile. Every check is made when this file is
// compiled into the host tests.
#include <type_traits>
#include <utility>

#include "launcher/command_line.h"
#include "launcher/media_layout.h"
#include "launcher/silent_install.h"
#include "os/os.h"
#include "trace/trace_line.h"

namespace {

using launcher::CommandLine;
using launcher::PathBuffer;

// Each N makes a distinct class, so a reference to one capacity cannot bind to a buffer of
// another.
template <size_t N>
using Buffer = text::StackString<N>;

// is_invocable_v is false for any mismatch, a changed parameter list included; this positive check
// shows that the refusals below come from the buffer argument alone.
static_assert(
    std::is_invocable_v<decltype(launcher::ResolveMediaPath), const char16_t*, PathBuffer&>);
static_assert(
    !std::is_invocable_v<decltype(launcher::ResolveMediaPath), const char16_t*, Buffer<260>&>);
// A bare pointer carries no capacity, so it must not convert to a PathBuffer.
static_assert(
    !std::is_invocable_v<decltype(launcher::ResolveMediaPath), const char16_t*, char16_t*>);

static_assert(std::is_invocable_v<decltype(launcher::BuildCommandLine), const launcher::MediaRow&,
                                  const char16_t*, const char16_t*, const char16_t*, CommandLine&>);
// Holds only while CommandLine and PathBuffer are different types; giving both the same capacity
// would break the build here.
static_assert(!std::is_invocable_v<decltype(launcher::BuildCommandLine), const launcher::MediaRow&,
                                   const char16_t*, const char16_t*, const char16_t*, PathBuffer&>);
static_assert(std::is_invocable_v<decltype(launcher::WriteMediaPath), const launcher::MediaRow&,
                                  launcher::MediaFile, PathBuffer&>);
static_assert(!std::is_invocable_v<decltype(launcher::WriteMediaPath), const launcher::MediaRow&,
                                   launcher::MediaFile, Buffer<260>&>);
static_assert(
    !std::is_invocable_v<decltype(launcher::AppendResponseFile), PathBuffer&, const char16_t*>);
// The two PathBuffer arguments share a type, so swapping them still compiles. The three checks
// below replace one buffer at a time, so each parameter is proved on its own.
static_assert(
    std::is_invocable_v<decltype(launcher::PrepareSilentInstall), const launcher::MediaRow&,
                        CommandLine&, PathBuffer&, PathBuffer&, launcher::InstallMode&>);
static_assert(
    !std::is_invocable_v<decltype(launcher::PrepareSilentInstall), const launcher::MediaRow&,
                         PathBuffer&, PathBuffer&, PathBuffer&, launcher::InstallMode&>);
static_assert(
    !std::is_invocable_v<decltype(launcher::PrepareSilentInstall), const launcher::MediaRow&,
                         CommandLine&, Buffer<1023>&, PathBuffer&, launcher::InstallMode&>);
static_assert(
    !std::is_invocable_v<decltype(launcher::PrepareSilentInstall), const launcher::MediaRow&,
                         CommandLine&, PathBuffer&, Buffer<1023>&, launcher::InstallMode&>);
static_assert(
    !std::is_invocable_v<decltype(trace::ComposeLine), Buffer<1023>&, const os::LocalTime&,
                         uint32_t, const char*, const text::FormatArg*, size_t>);

// CloseObject is overloaded, so its callers are probed by expression.
template <typename Handle, typename = void>
struct ClosesAsObject : std::false_type {};
// Chosen when the call is well-formed: void_t then yields void, matching the primary template's
// default argument. For os::ProcessHandle that gives true; for os::RegistryKey the substitution
// fails quietly and the primary's false stands. The call sits in decltype, so nothing is closed.
template <typename Handle>
struct ClosesAsObject<Handle, std::void_t<decltype(os::CloseObject(std::declval<Handle>()))>>
    : std::true_type {};

static_assert(ClosesAsObject<os::ProcessHandle>::value);
static_assert(ClosesAsObject<os::ThreadHandle>::value);
static_assert(!ClosesAsObject<os::RegistryKey>::value);
// An untyped pointer must not pass as a handle, or the kinds could be mixed through it.
static_assert(!ClosesAsObject<void*>::value);
static_assert(!std::is_invocable_v<decltype(os::CloseKey), os::ProcessHandle>);
// Process and thread handles both go to CloseObject, yet they stay separate types: only the wait
// tells them apart here.
static_assert(!std::is_invocable_v<decltype(os::WaitForProcess), os::ThreadHandle>);
static_assert(!std::is_invocable_v<decltype(os::QueryValue), os::ProcessHandle, const char16_t*,
                                   void*, uint32_t*>);

}  // namespace

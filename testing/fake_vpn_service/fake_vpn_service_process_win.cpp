/*
 * Runs the service binary through CreateProcessW and watches its redirected output for "ready".
 * The constructors create a private journal and, for the isolated case, a unique pipe namespace;
 * both are passed to each child that is started. The process handle, kept as an integer, is what
 * stop() needs to end the child, and the destructor stops it before deleting the journal.
 */
#include "testing/fake_vpn_service/fake_vpn_service_process.h"

#include "foundation/process/command_line.h"

#include <winsock2.h>
#include <windows.h>

#include <sddl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace zelk::testing {

namespace {

// The first call measures, the second converts. Empty or unconvertible text gives size 0 and so an
// empty string.
std::wstring widen(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::wstring binaryPath() { return widen(FAKE_VPN_SERVICE_BINARY); }

// Waits for the child's "ready" line on `out`, at most 10 s.
bool awaitReady(HANDLE out) {
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Peeks before reading, because ReadFile on an empty pipe would block past the deadline.
  while (seen.find("ready") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    DWORD available = 0;
    // Fails once the child has exited and no write end is open, which ends the wait early.
    if (!PeekNamedPipe(out, nullptr, 0, nullptr, &available, nullptr)) {
      return false;
    }
    if (available == 0) {
      Sleep(5);
      continue;
    }
    char chunk[64];
    DWORD got = 0;
    if (!ReadFile(out, chunk, sizeof(chunk), &got, nullptr) || got == 0) {
      return false;
    }
    seen.append(chunk, got);
  }
  return seen.find("ready") != std::string::npos;
}

}  // namespace

// The other constructor makes the journal first; this one only adds the namespace. Process id and
// counter keep names apart between test processes and within one, as in "zelk-fvs-4120-1" and
// "zelk-fvs-4120-2".
FakeVpnService::FakeVpnService() : FakeVpnService(OnServicePipe{}) {
  static std::atomic<int> counter{0};
  _directory = "zelk-fvs-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

// Leaves the directory empty, which _start() takes as a sign to pass no --socket-dir.
FakeVpnService::FakeVpnService(OnServicePipe) {
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  std::wstring journal = std::wstring(temp) + L"zelk-fvs-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                         std::to_wstring(++counter) + L".journal";
  // The journal holds whatever the tests sent, passwords included: this user's alone.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // "P" blocks entries inherited from the temporary directory, and the single entry gives full
  // access to the file's owner.
  ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &descriptor, nullptr);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  HANDLE file = CreateFileW(journal.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            &attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(descriptor);
  if (file == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot create the stand-in's journal");
  }
  CloseHandle(file);
  // The length is passed explicitly, so the size has no terminating null and fits the string
  // exactly.
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, journal.data(), static_cast<int>(journal.size()), nullptr, 0, nullptr, nullptr);
  _journal.assign(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, journal.data(), static_cast<int>(journal.size()), _journal.data(), size, nullptr,
                      nullptr);
}

FakeVpnService::~FakeVpnService() {
  stop();
  DeleteFileW(widen(_journal).c_str());
}

bool FakeVpnService::start(std::vector<std::string> faults) { return _start(std::move(faults), false); }

// Needs no special rights, since the caller sets the access list of its own child.
bool FakeVpnService::startForeign(std::vector<std::string> faults) { return _start(std::move(faults), true); }

bool FakeVpnService::_start(std::vector<std::string> faults, bool foreign) {
  stop();
  std::vector<std::wstring> arguments = {L"--journal", widen(_journal)};
  if (!_directory.empty()) {
    arguments.insert(arguments.end(), {L"--socket-dir", widen(_directory)});
  }
  for (const auto& fault : faults) {
    arguments.insert(arguments.end(), {L"--fault", widen(fault)});
  }
  std::wstring command = zelk::process::windowsCommandLine(binaryPath(), arguments);

  // The child can only use the write end if it is inheritable. CreatePipe marks both ends so, and
  // the read end is taken back below.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    return false;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  // A foreign server: nobody may open its process, so no client can tell whose it is.
  PSECURITY_DESCRIPTOR closed = nullptr;
  SECURITY_ATTRIBUTES processAttributes{sizeof(processAttributes), nullptr, FALSE};
  if (foreign) {
    // Denies everyone all access to the process object. The handle that CreateProcessW returns
    // still works, so stop() can end this child too.
    ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(D;;GA;;;WD)", SDDL_REVISION_1, &closed, nullptr);
    processAttributes.lpSecurityDescriptor = closed;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  // Handle inheritance must be on for the redirected output to reach the child. The command is
  // passed as a writable buffer because CreateProcessW may modify it.
  const BOOL started =
      CreateProcessW(nullptr, command.data(), &processAttributes, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
  if (closed != nullptr) {
    LocalFree(closed);
  }
  // While this copy stayed open, the pipe would not break when the child exits, and awaitReady()
  // would run to its deadline.
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return false;
  }
  CloseHandle(child.hThread);
  // Stored before the wait, so that stop() can clean up a child that never became ready.
  _process = reinterpret_cast<std::intptr_t>(child.hProcess);
  const bool ready = awaitReady(readEnd);
  CloseHandle(readEnd);
  if (!ready) {
    stop();
  }
  return ready;
}

// TerminateProcess returns before the process is gone, so the wait, at most ten seconds, lets it
// release its pipe and journal before a restart or deletion.
void FakeVpnService::stop() {
  if (_process == 0) {
    return;
  }
  auto* process = reinterpret_cast<HANDLE>(_process);
  TerminateProcess(process, 1);
  WaitForSingleObject(process, 10000);
  CloseHandle(process);
  _process = 0;
}

bool foreignServersPossible() { return true; }

// Opening a process whose access list denies everyone fails with this error code.
std::string foreignServerRefusal() { return zelk::pipe::texts::peerCheckFailed(ERROR_ACCESS_DENIED); }

void setEnvironment(const char* name, const char* value) {
  // Both the C runtime's copy and the process's own, which child processes inherit.
  _putenv_s(name, value != nullptr ? value : "");
  // For null, this call deletes the variable, and the empty string above does the same in the C
  // runtime's copy.
  SetEnvironmentVariableA(name, value);
}

int freeLocalPort() {
  // Also before main() has started the socket library: some tests take their port statically.
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
  // The static above runs its initialiser once, even with several threads, so Winsock is started
  // before the first socket is made.
  const SOCKET fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof(address);
  if (fd == INVALID_SOCKET || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd != INVALID_SOCKET) {
      closesocket(fd);
    }
    throw std::runtime_error("no free port");
  }
  // The port is only known to have been free: nothing reserves it after this.
  closesocket(fd);
  return ntohs(address.sin_port);
}

}  // namespace zelk::testing

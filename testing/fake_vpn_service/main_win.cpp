// The stand-in outside VPN service on Windows: the same protocol, faults and
// journal as on POSIX (see main_posix.cpp), served on the real named pipe
// "\\.\pipe\VeviDadWinSvc", or on the namespace that --socket-dir (or
// ZELK_PIPE_DIR) names. Prints "ready" on standard output once it listens.

#include "testing/fake_vpn_service/fake_service_core.h"

#include <winsock2.h>
#include <windows.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using zelk::testing::FakeServiceCore;

constexpr DWORD kBufferSize = 1 << 16;
// Instances kept waiting for a client, so exchanges side by side never find the pipe busy.
constexpr int kListeners = 4;

std::wstring widen(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

HANDLE makeInstance(const std::wstring& name, DWORD instances, bool first) {
  return CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                          PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, instances,
                          kBufferSize, kBufferSize, 0, nullptr);
}

void serve(FakeServiceCore& core, HANDLE pipe) {
  std::vector<char> buffer(kBufferSize);
  DWORD got = 0;
  if (!ReadFile(pipe, buffer.data(), kBufferSize, &got, nullptr) || got == 0) {
    core.probed();
    CloseHandle(pipe);
    return;
  }
  const auto answer = core.answer(std::string(buffer.data(), got));
  if (!answer.close) {
    DWORD written = 0;
    WriteFile(pipe, answer.reply.data(), static_cast<DWORD>(answer.reply.size()), &written, nullptr);
    // The reply is read before the handle goes; closing without it reads as a broken pipe.
    FlushFileBuffers(pipe);
  }
  CloseHandle(pipe);
}

[[noreturn]] void acceptLoop(FakeServiceCore& core, const std::wstring& name, HANDLE pipe) {
  for (;;) {
    const bool connected = ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
    if (!connected && GetLastError() == ERROR_NO_DATA) {
      // A client that opened and closed before it was taken: the probe of a bare open.
      core.probed();
    }
    HANDLE next = makeInstance(name, PIPE_UNLIMITED_INSTANCES, false);
    if (connected) {
      std::thread(serve, std::ref(core), pipe).detach();
    } else {
      CloseHandle(pipe);
    }
    while (next == INVALID_HANDLE_VALUE) {
      Sleep(10);
      next = makeInstance(name, PIPE_UNLIMITED_INSTANCES, false);
    }
    pipe = next;
  }
}

}  // namespace

int main(int argc, char** argv) {
  WSADATA data{};
  WSAStartup(MAKEWORD(2, 2), &data);
  static FakeServiceCore core(zelk::testing::FakeServiceOptions::parse(argc, argv));
  const std::wstring name = widen(zelk::pipe::windowsPipeName(core.options().settings));

  const bool busy = core.busy();
  HANDLE first = makeInstance(name, busy ? 1 : PIPE_UNLIMITED_INSTANCES, true);
  if (first == INVALID_HANDLE_VALUE) {
    std::cerr << "fake_vpn_service: cannot create the pipe (error " << GetLastError() << ")\n";
    return 1;
  }
  if (busy) {
    // Our own client holds the only instance: every other open finds the pipe busy.
    HANDLE filler = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (filler == INVALID_HANDLE_VALUE) {
      std::cerr << "fake_vpn_service: cannot fill the pipe (error " << GetLastError() << ")\n";
      return 1;
    }
    std::cout << "ready" << std::endl;
    Sleep(INFINITE);
  }
  std::vector<HANDLE> instances{first};
  for (int i = 1; i < kListeners; ++i) {
    instances.push_back(makeInstance(name, PIPE_UNLIMITED_INSTANCES, false));
  }
  std::cout << "ready" << std::endl;
  for (std::size_t i = 1; i < instances.size(); ++i) {
    std::thread(acceptLoop, std::ref(core), name, instances[i]).detach();
  }
  acceptLoop(core, name, first);
}

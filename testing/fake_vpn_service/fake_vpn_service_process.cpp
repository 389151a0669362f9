/*
 * Reads back what the child process wrote to its journal and separates real requests from probe
 * marks; the file is the only channel for this between the two processes.
 */
#include "testing/fake_vpn_service/fake_vpn_service_process.h"

#include <fstream>

namespace zelk::testing {

zelk::pipe::PipeSettings FakeVpnService::settings(zelk::pipe::Duration wait) const {
  zelk::pipe::PipeSettings settings;
  settings.socketDirectory = _directory;
  settings.writeTimeout = wait;
  settings.readTimeout = wait;
  return settings;
}

// Read afresh on each call, because the child keeps appending. A file that cannot be opened gives
// an empty list.
std::vector<std::string> FakeVpnService::_journalLines() const {
  std::vector<std::string> lines;
  std::ifstream in(_journal);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> FakeVpnService::requests() const {
  std::vector<std::string> found;
  for (auto& line : _journalLines()) {
    if (line != "<probe>") {
      found.push_back(line);
    }
  }
  return found;
}

int FakeVpnService::probes() const {
  int count = 0;
  for (const auto& line : _journalLines()) {
    count += line == "<probe>" ? 1 : 0;
  }
  return count;
}

// Emptied rather than deleted, so the file keeps its owner and permissions.
void FakeVpnService::clearJournal() const { std::ofstream(_journal, std::ios::trunc).flush(); }

}  // namespace zelk::testing

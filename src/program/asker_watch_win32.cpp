/*
 * Accepts another process only if it is running, in this session and under this user, then holds
 * its handle so that later checks concern that same process even if its id is reused.
 */
#include "program/asker_watch_win32.h"

#include <vector>

namespace kavu {
namespace {

// The user a process runs as; empty when it cannot be told.
std::vector<unsigned char> tokenUser(HANDLE process) {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &opened)) return {};
  win32::UniqueHandle token(opened);
  // This call only asks for the size, which varies because the SID lies in the same buffer behind
  // the struct; its failure is expected.
  DWORD size = 0;
  (void)GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  return buffer;
}

bool sameUser(HANDLE a, HANDLE b) {
  const std::vector<unsigned char> first = tokenUser(a);
  const std::vector<unsigned char> second = tokenUser(b);
  // Two users that cannot be told do not count as the same.
  if (first.empty() || second.empty()) return false;
  return EqualSid(reinterpret_cast<const TOKEN_USER*>(first.data())->User.Sid,
                  reinterpret_cast<const TOKEN_USER*>(second.data())->User.Sid) != FALSE;
}

bool sameSession(DWORD processId) {
  DWORD theirs = 0;
  DWORD ours = 0;
  return ProcessIdToSessionId(processId, &theirs) &&
         ProcessIdToSessionId(GetCurrentProcessId(), &ours) && theirs == ours;
}

}  // namespace

bool ProcessAskerWatch::watch(std::uint32_t processId) {
  // A refused id still ends the previous watch.
  process_.reset();
  if (processId == GetCurrentProcessId()) return false;
  HANDLE opened =
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD{processId});
  if (!opened) return false;
  win32::UniqueHandle process(opened);
  // A process handle becomes signalled when the process ends, so a zero wait that times out means
  // it still runs.
  if (WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) return false;  // it has ended
  if (!sameSession(processId) || !sameUser(process.get(), GetCurrentProcess())) return false;
  process_ = std::move(process);
  return true;
}

bool ProcessAskerWatch::running() {
  return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace kavu

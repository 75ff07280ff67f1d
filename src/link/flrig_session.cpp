#include "link/flrig_session.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kavu::link {
namespace {

std::string lowered(std::string_view text) {
  std::string low(text);
  for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return low;
}

// The Content-Length header's value, if the head has exactly one that reads as a number.
std::optional<std::size_t> contentLength(std::string_view head) {
  const std::string low = lowered(head);
  constexpr std::string_view kName = "\r\ncontent-length:";
  const std::size_t at = low.find(kName);
  if (at == std::string::npos || low.find(kName, at + 1) != std::string::npos) return std::nullopt;
  std::size_t begin = at + kName.size();
  while (begin < low.size() && (low[begin] == ' ' || low[begin] == '\t')) ++begin;
  std::size_t end = begin;
  while (end < low.size() && std::isdigit(static_cast<unsigned char>(low[end])) != 0) ++end;
  if (end == begin || end - begin > 6) return std::nullopt;
  std::size_t value = 0;
  std::from_chars(low.data() + begin, low.data() + end, value);
  return value;
}

// The text between <tag> and </tag> after `from`, if both are there.
std::optional<std::string_view> between(std::string_view text, std::string_view open,
                                        std::string_view close, std::size_t from = 0) {
  const std::size_t begin = text.find(open, from);
  if (begin == std::string_view::npos) return std::nullopt;
  const std::size_t end = text.find(close, begin + open.size());
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(begin + open.size(), end - begin - open.size());
}

std::string shown(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 80)) out += (c >= 0x20 && c < 0x7F) ? c : ' ';
  return out;
}

}  // namespace

std::string xmlRpcRequest(std::string_view host, std::string_view method,
                          std::optional<int> value) {
  const std::string params = value ? "<params><param><value><int>" + std::to_string(*value) +
                                         "</int></value></param></params>"
                                   : "";
  const std::string body = "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>" +
                           std::string(method) + "</methodName>" + params + "</methodCall>\r\n";
  return "POST /RPC2 HTTP/1.1\r\nHost: " + std::string(host) +
         "\r\nUser-Agent: kavu\r\nContent-Type: text/xml\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string FlrigSession::greeting(std::int64_t nowMs) {
  awaiting_ = true;
  dueAtMs_ = nowMs + kAnswerDeadlineMs;
  return xmlRpcRequest(host_, "main.get_version", std::nullopt);
}

std::string FlrigSession::command(bool transmit, std::int64_t nowMs) {
  awaiting_ = true;
  transmit_ = transmit;
  dueAtMs_ = nowMs + kAnswerDeadlineMs;
  return xmlRpcRequest(host_, "rig.set_ptt", transmit ? 1 : 0);
}

std::optional<std::int64_t> FlrigSession::answerDueAtMs() const {
  if (!awaiting_) return std::nullopt;
  return dueAtMs_;
}

Heard FlrigSession::hear(std::string_view bytes) {
  Heard heard;
  if (bytes.empty()) return heard;
  if (!awaiting_) {
    heard.fault = "the server sent without being asked";
    return heard;
  }
  if (received_.size() + bytes.size() > kMaxHead + kMaxBody) {
    heard.fault = "the server sent more than an answer can be";
    return heard;
  }
  received_.append(bytes);
  if (!bodyStart_) {
    const std::size_t headEnd = received_.find("\r\n\r\n");
    if (headEnd == std::string::npos || headEnd > kMaxHead) {
      if (received_.size() > kMaxHead) heard.fault = "the server's answer is not flrig's";
      return heard;
    }
    const auto length = contentLength(std::string_view(received_).substr(0, headEnd + 2));
    if (!length || *length > kMaxBody) {
      heard.fault = "the server's answer is not flrig's (no usable Content-Length)";
      return heard;
    }
    bodyStart_ = headEnd + 4;
    bodyLength_ = *length;
  }
  const std::size_t whole = *bodyStart_ + bodyLength_;
  if (received_.size() > whole) {
    // Only one request is ever out: whatever follows its answer was not asked for.
    heard.fault = "the server sent more than its answer";
    return heard;
  }
  if (received_.size() < whole) return heard;

  const std::string head = received_.substr(0, *bodyStart_);
  const std::string body = received_.substr(*bodyStart_);
  received_.clear();
  bodyStart_.reset();
  awaiting_ = false;
  heardResponse(head, body, heard);
  return heard;
}

void FlrigSession::heardResponse(std::string_view head, std::string_view body, Heard& heard) {
  if (!head.starts_with("HTTP/1.")) {
    heard.fault = "the server's answer is not HTTP";
    return;
  }
  const std::string_view status = head.substr(0, head.find("\r\n"));
  if (status.size() < 12 || status.substr(9, 3) != "200") {
    heard.fault = "the server answered \"" + shown(status) + "\"";
    return;
  }
  const auto response = between(body, "<methodResponse>", "</methodResponse>");
  if (!response) {
    heard.fault = "the server's answer is not XML-RPC";
    return;
  }
  if (!greeted_) {
    // Any XML-RPC answer to the version question will do: the server speaks flrig's protocol.
    greeted_ = true;
    heard.nowReady = true;
    return;
  }
  if (response->find("<fault>") != std::string_view::npos) {
    std::string words = "fault";
    const std::size_t name = response->find("<name>faultString</name>");
    if (name != std::string_view::npos) {
      if (const auto value = between(*response, "<value>", "</value>", name)) {
        std::string_view text = *value;
        if (const auto inner = between(text, "<string>", "</string>")) text = *inner;
        words += ": " + shown(text);
      }
    }
    heard.answers.push_back({transmit_, false, words});
    return;
  }
  if (response->find("<params>") == std::string_view::npos) {
    heard.fault = "the server's answer is neither a result nor a fault";
    return;
  }
  heard.answers.push_back({transmit_, true, ""});
}

}  // namespace kavu::link

/*
 * Builds the JSON configuration for the proxy core from a link's stream settings and the outbound
 * a subclass returns. The constructor lays out the stream settings with null slots,
 * populateTransportSettings and populateTlsSettings fill them, and a subclass's outbound1 copies
 * them through appendStreamAndMux, so filling has to come first. fullConfiguration assembles the
 * document as a JSON value with its nulls, while getFullConfiguration prunes the outbound and
 * splices its text into a frame that is dumped once per process. Both rest on documentAround, so a
 * change there reaches either path.
 */
#include "v2ray_desktop_client/parser/v2ray_url.h"

#include "v2ray_desktop_client/utils/text_codec.h"

namespace zelk::v2ray {

namespace {

// The tag has to match the inboundTag of the routing rule in fixedParts, or calls to the local API
// port would be routed like ordinary traffic.
Json apiInbound() {
  Json inbound = Json::object();
  inbound["port"] = 10085;
  inbound["listen"] = "127.0.0.1";
  inbound["protocol"] = "dokodemo-door";
  inbound["settings"] = Json{{"address", "127.0.0.1"}, {"port", 10085}, {"network", "tcp"}};
  inbound["tag"] = "api";
  return inbound;
}

Json policy() {
  Json levels = Json::object();
  levels["0"] = Json{{"statsUserUplink", true}, {"statsUserDownlink", true}};
  Json system = Json{{"statsInboundUplink", true},
                     {"statsInboundDownlink", true},
                     {"statsOutboundUplink", true},
                     {"statsOutboundDownlink", true}};
  return Json{{"levels", levels}, {"system", system}};
}

// An absent path becomes ["/"], but an absent host becomes the plain text "" and not a list, so a
// reader of Host has to check its type first. Present texts are split: "a.example,b.example" gives
// two entries.
Json tcpRequest(const OptText& host, const OptText& path) {
  Json request = Json::object();
  request["path"] = path ? splitToList(*path) : Json::array({"/"});
  Json headers = Json::object();
  headers["Host"] = host ? splitToList(*host) : Json("");
  headers["User-Agent"] =
      Json::array({"Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/53.0.2785.143 "
                   "Safari/537.36",
                   "Mozilla/5.0 (iPhone; CPU iPhone OS 10_0_2 like Mac OS X) AppleWebKit/601.1 (KHTML, like Gecko) "
                   "CriOS/53.0.2785.109 Mobile/14A456 Safari/601.1.46"});
  headers["Accept-Encoding"] = Json::array({"gzip, deflate"});
  headers["Connection"] = Json::array({"keep-alive"});
  headers["Pragma"] = "no-cache";
  request["headers"] = headers;
  request["version"] = "1.1";
  request["method"] = "GET";
  return request;
}

// The parts of the document that no link changes, made once.
struct FixedParts {
  Json inbound;
  Json log;
  Json directOutbound;
  Json blackholeOutbound;
  Json dns;
  Json routing;
};

// The parts are built on the first call and shared by reference afterwards; documentAround copies
// them, so no document can alter another.
const FixedParts& fixedParts() {
  static const FixedParts parts = [] {
    FixedParts p;
    p.inbound = Json::object();
    p.inbound["tag"] = "in_proxy";
    p.inbound["port"] = 10808;
    p.inbound["protocol"] = "socks";
    p.inbound["listen"] = "127.0.0.1";
    p.inbound["settings"] = Json{{"auth", "noauth"}, {"udp", true}, {"userLevel", 8}};
    p.inbound["sniffing"] = Json{{"enabled", false}};

    p.log = Json{{"access", ""}, {"error", ""}, {"loglevel", "error"}, {"dnsLog", false}};

    p.directOutbound = Json::object();
    p.directOutbound["tag"] = "direct";
    p.directOutbound["protocol"] = "freedom";
    p.directOutbound["settings"] = Json{{"domainStrategy", "UseIp"}};

    p.blackholeOutbound = Json::object();
    p.blackholeOutbound["tag"] = "blackhole";
    p.blackholeOutbound["protocol"] = "blackhole";
    // Pruning drops the null response and then the settings it leaves empty, so the written
    // outbound has only its tag and protocol.
    p.blackholeOutbound["settings"] = Json{{"response", nullptr}};

    p.dns = Json{{"servers", Json::array({"8.8.8.8", "8.8.4.4"})}};

    p.routing = Json::object();
    p.routing["domainStrategy"] = "UseIp";
    p.routing["domainMatcher"] = nullptr;
    // The single rule leads from the "api" inbound to the tag "api" that documentAround gives the
    // api section. Proxied traffic matches no rule.
    Json rule = Json::object();
    rule["type"] = "field";
    rule["inboundTag"] = Json::array({"api"});
    rule["outboundTag"] = "api";
    p.routing["rules"] = Json::array({rule});
    p.routing["balancers"] = Json::array();
    return p;
  }();
  return parts;
}

// The document around its proxy outbound.
Json documentAround(Json outbound) {
  const FixedParts& f = fixedParts();
  Json document = Json::object();
  document["log"] = f.log;
  document["inbounds"] = Json::array({f.inbound, apiInbound()});
  // The proxy outbound stands first because the core sends traffic that no rule matches to the
  // first outbound in the list.
  document["outbounds"] = Json::array({std::move(outbound), f.directOutbound, f.blackholeOutbound});
  document["dns"] = f.dns;
  document["routing"] = f.routing;
  document["stats"] = Json{{"enabled", true}};
  document["api"] =
      Json{{"tag", "api"}, {"services", Json::array({"StatsService"})}, {"accepts", Json::array({"0.0.0.0"})}};
  document["policy"] = policy();
  return document;
}

// Prunes in place; true when the value itself is none afterwards.
bool pruneInPlace(Json& value) {
  if (value.is_object()) {
    // ordered_map is a vector underneath, whose keys cannot be moved: it is built anew, the
    // survivors in their order, only when a member goes.
    using Base = std::vector<std::pair<const std::string, Json>>;
    // The cast reaches the vector inside ordered_map, so that its whole buffer can be swapped
    // below.
    auto& members = static_cast<Base&>(value.get_ref<Json::object_t&>());
    std::vector<bool> gone(members.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      // Children are pruned before their parent is judged, so emptiness travels upwards: in
      // {"a":{"b":null}} b goes, a is then empty and goes too, and the outer map reports itself as
      // none.
      gone[i] = pruneInPlace(members[i].second);
      kept += gone[i] ? 0 : 1;
    }
    if (kept != members.size()) {
      Base survivors;
      survivors.reserve(kept);
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (!gone[i]) {
          survivors.emplace_back(members[i].first, std::move(members[i].second));
        }
      }
      // Swapping exchanges the buffers without assigning any element, which the const keys would
      // forbid.
      members.swap(survivors);
    }
    return members.empty();
  }
  if (value.is_array()) {
    auto& elements = value.get_ref<Json::array_t&>();
    std::size_t kept = 0;
    for (auto& element : elements) {
      if (!pruneInPlace(element)) {
        // Survivors close up towards the front: in [null,1,2] the 1 moves to slot 0 and the 2 to
        // slot 1, and the resize cuts the rest. Before the first drop an element is moved onto
        // itself, which is harmless because Json assignment takes its argument by value and swaps.
        elements[kept++] = std::move(element);
      }
    }
    elements.resize(kept);
    return elements.empty();
  }
  // Only null counts as none here; "", false and 0 stay in the document.
  return value.is_null();
}

Json pruned(Json value) { return pruneInPlace(value) ? Json(nullptr) : std::move(value); }

// The pruned document's text before and after its proxy outbound, which is all that differs
// between links: the rest is written once. A marker stands in the outbound's place.
struct DocumentFrame {
  // Ends with the spaces before the outbound's first line, so only the later lines need the indent
  // added.
  std::string head;
  std::string tail;
  // The column at which the outbound begins; its own lines are indented by as much.
  std::string indent;
};

const DocumentFrame& documentFrame() {
  static const DocumentFrame frame = [] {
    // The marker as dump writes it: quoted, with the control character escaped. It is a text and
    // not null, so pruning leaves it in place.
    static constexpr std::string_view kMarker = "\"\\u0001outbound\"";
    const std::string text = pruned(documentAround(Json("\u0001outbound"))).dump(2, ' ', false);
    const auto at = text.find(kMarker);
    // The line start is one past the last line break before the marker. The outbound sits in a
    // list inside the document, two levels deep at two spaces each, so the indent is four spaces.
    const auto lineStart = text.rfind('\n', at) + 1;
    return DocumentFrame{text.substr(0, at), text.substr(at + kMarker.size()), std::string(at - lineStart, ' ')};
  }();
  return frame;
}

}  // namespace

// Keeps absent and empty apart: null is pruned later, while "" is written.
Json textOrNull(const OptText& text) { return text ? Json(*text) : Json(nullptr); }

// The list has at least one entry, since an empty text gives [""]. Nothing is trimmed or skipped:
// "a,,b" gives "a", "" and "b".
Json splitToList(const std::string& text) {
  Json list = Json::array();
  std::size_t start = 0;
  while (true) {
    const auto comma = text.find(',', start);
    list.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) {
      break;
    }
    start = comma + 1;
  }
  return list;
}

V2RayURL::V2RayURL(QString url) : _url(std::move(url)) {
  _streamSetting = Json::object();
  _streamSetting["network"] = "tcp";
  _streamSetting["security"] = "";
  // These nulls reserve the order of the keys. A key not named here, such as "xhttpSettings", is
  // appended after them when it is set.
  for (const char* key : {"tcpSettings", "kcpSettings", "wsSettings", "httpSettings", "tlsSettings", "quicSettings",
                          "realitySettings", "grpcSettings", "dsSettings", "sockopt"}) {
    _streamSetting[key] = nullptr;
  }
}

// Copies the stream settings as they stand at the call, unused null slots included; pruning
// removes those later.
void V2RayURL::appendStreamAndMux(Json& outbound) const {
  outbound["streamSettings"] = _streamSetting;
  outbound["mux"] = Json{{"enabled", false}, {"concurrency", 8}};
}

Json V2RayURL::fullConfiguration() const { return documentAround(outbound1()); }

QString V2RayURL::getFullConfiguration() const {
  const Json outbound = pruned(outbound1());
  // An outbound pruned to nothing has to vanish from the list, which the frame's fixed text cannot
  // express, so the whole document is pruned and dumped instead.
  if (outbound.is_null()) {
    return QString::fromStdString(pruned(fullConfiguration()).dump(2, ' ', false));
  }
  // The outbound written on its own and indented to its place: a line break in the text only
  // ever separates members, since strings write theirs escaped.
  const DocumentFrame& frame = documentFrame();
  const std::string body = outbound.dump(2, ' ', false);
  std::string text;
  // Only an estimate that leaves room for the added indents; the text still grows if it falls
  // short.
  text.reserve(frame.head.size() + body.size() * 2 + frame.tail.size());
  text += frame.head;
  std::size_t from = 0;
  // Copies up to and including each line break, then adds the indent for the line that follows.
  // The last line has no break and is appended after the loop.
  for (auto newline = body.find('\n'); newline != std::string::npos; newline = body.find('\n', from)) {
    text.append(body, from, newline + 1 - from);
    text += frame.indent;
    from = newline + 1;
  }
  text.append(body, from, std::string::npos);
  text += frame.tail;
  return QString::fromStdString(text);
}

Json V2RayURL::removeNulls(const Json& value) { return pruned(value); }

std::string V2RayURL::populateTransportSettings(const TransportOptions& o) {
  auto& stream = _streamSetting;
  // Links that leave the transport empty mean the plain one; the core knows no "" network.
  const std::string t = o.transport.empty() ? std::string("tcp") : o.transport;
  // Set before the branches, so a transport none of them handles keeps its name but gets no
  // settings block.
  stream["network"] = t;
  if (t == "tcp") {
    Json header = Json::object();
    header["type"] = "none";
    header["request"] = nullptr;
    std::string hostOut = o.host.value_or("");
    if (o.headerType == "http") {
      header["type"] = "http";
      hostOut = "";
      // An absent text does not equal "", so the request is left out only when the link gives host
      // and path and both are empty. With neither given, the request is still written with its
      // defaults.
      if (!(o.host == "" && o.path == "")) {
        header["request"] = tcpRequest(o.host, o.path);
        const auto& hosts = header["request"]["headers"]["Host"];
        if (hosts.is_array() && !hosts.empty()) {
          hostOut = hosts.front().get<std::string>();
        }
      }
    }
    Json tcp = Json::object();
    tcp["header"] = header;
    tcp["acceptProxyProtocol"] = nullptr;
    stream["tcpSettings"] = tcp;
    return hostOut;
  }
  if (t == "kcp") {
    Json kcp = Json::object();
    kcp["mtu"] = 1350;
    kcp["tti"] = 50;
    kcp["uplinkCapacity"] = 12;
    kcp["downlinkCapacity"] = 100;
    kcp["congestion"] = false;
    kcp["readBufferSize"] = 1;
    kcp["writeBufferSize"] = 1;
    kcp["header"] = Json{{"type", o.headerType.value_or("none")}};
    // An empty seed becomes null so that pruning leaves the key out.
    kcp["seed"] = (o.seed && !o.seed->empty()) ? Json(*o.seed) : Json(nullptr);
    stream["kcpSettings"] = kcp;
    return "";
  }
  if (t == "ws") {
    Json ws = Json::object();
    // The core reads the path as one text and refuses a list.
    ws["path"] = o.path.value_or("/");
    ws["headers"] = Json{{"Host", o.host.value_or("")}};
    ws["maxEarlyData"] = nullptr;
    ws["useBrowserForwarding"] = nullptr;
    ws["acceptProxyProtocol"] = nullptr;
    stream["wsSettings"] = ws;
    return o.host.value_or("");
  }
  if (t == "h2" || t == "http") {
    stream["network"] = "h2";
    // The core reads h2's host list and its path (one text) from "httpSettings".
    Json http = Json::object();
    http["host"] = o.host ? splitToList(*o.host) : Json("");
    http["path"] = o.path.value_or("/");
    const auto& hosts = http["host"];
    std::string hostOut = (hosts.is_array() && !hosts.empty()) ? hosts.front().get<std::string>() : "";
    stream["httpSettings"] = http;
    return hostOut;
  }
  if (t == "xhttp") {
    Json xhttp = Json::object();
    std::string path = "/";
    // An empty path also becomes "/" here, whereas ws and h2 replace only an absent one. The
    // decoding applies to the option's value as handed in: "%2Fx%2Fy" becomes "/x/y", and a text
    // that cannot be decoded rejects the link.
    if (o.path && !o.path->empty()) {
      auto decoded = percentDecode(*o.path, false);
      if (!decoded) {
        throw std::invalid_argument("url is invalid");
      }
      path = *decoded;
    }
    xhttp["path"] = path;
    xhttp["mode"] = o.mode.value_or("auto");
    xhttp["host"] = o.host.value_or("");
    stream["xhttpSettings"] = xhttp;
    return o.host.value_or("");
  }
  if (t == "quic") {
    Json quic = Json::object();
    quic["security"] = o.quicSecurity.value_or("none");
    quic["key"] = o.key.value_or("");
    quic["header"] = Json{{"type", o.headerType.value_or("none")}};
    stream["quicSettings"] = quic;
    return "";
  }
  if (t == "grpc") {
    Json grpc = Json::object();
    grpc["serviceName"] = o.serviceName.value_or("");
    grpc["multiMode"] = o.mode == "multi";
    stream["grpcSettings"] = grpc;
    return o.host.value_or("");
  }
  return "";
}

// Both security kinds share one block layout, and the security value picks the slot it goes into.
// Any other value, "" included, is recorded as the security but writes no block.
void V2RayURL::populateTlsSettings(const TlsOptions& o) {
  _streamSetting["security"] = textOrNull(o.security);
  Json block = Json::object();
  block["allowInsecure"] = false;
  block["serverName"] = textOrNull(o.serverName);
  // Splitting an empty alpn would give [""], so it becomes null and is pruned.
  block["alpn"] = (o.alpn && !o.alpn->empty()) ? splitToList(*o.alpn) : Json(nullptr);
  block["minVersion"] = nullptr;
  block["maxVersion"] = nullptr;
  block["preferServerCipherSuites"] = nullptr;
  block["cipherSuites"] = nullptr;
  block["fingerprint"] = textOrNull(o.fingerprint);
  block["certificates"] = nullptr;
  block["disableSystemRoot"] = nullptr;
  block["enableSessionResumption"] = nullptr;
  block["show"] = false;
  block["publicKey"] = textOrNull(o.publicKey);
  block["shortId"] = textOrNull(o.shortId);
  block["spiderX"] = textOrNull(o.spiderX);
  if (o.security == "tls") {
    // Clearing the other slot keeps a second call with a different security from leaving two
    // blocks behind.
    _streamSetting["realitySettings"] = nullptr;
    _streamSetting["tlsSettings"] = block;
  } else if (o.security == "reality") {
    _streamSetting["tlsSettings"] = nullptr;
    _streamSetting["realitySettings"] = block;
  }
}

}  // namespace zelk::v2ray

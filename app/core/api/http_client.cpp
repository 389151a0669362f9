/*
 * Sends a request through a chain of interceptors and a transport, then hands back a response or
 * throws an HttpFailure. In send, defaults are merged and the URL is resolved, request handlers
 * run, the transport performs the exchange, and the outcome goes either to the response handlers
 * or to _runErrorHandlers. The coroutines share the client's _life token: they watch it through a
 * weak pointer and check it after each wait, before touching members again.
 */
#include "app/core/api/http_client.h"

#include "app/core/api/bounded_json.h"

#include <QUrlQuery>

namespace zelk::api {

namespace {

QUrl resolve(const QUrl& base, const HttpRequest& request) {
  QUrl url = base;
  // Works on the encoded path so that escapes survive the join. A base path "/api/" and a request
  // path "/users" give "/api/users"; without the chop the slash would double.
  auto basePath = url.path(QUrl::FullyEncoded);
  if (basePath.endsWith(QLatin1Char('/'))) {
    basePath.chop(1);
  }
  // Paths arrive already encoded (segments percent-encoded by the endpoints).
  url.setPath(basePath + request.path, QUrl::TolerantMode);
  if (!request.query.isEmpty()) {
    QUrlQuery query;
    for (const auto& [key, value] : request.query) {
      // Encoding each part first keeps delimiters inside a value from splitting it: "a&b" travels
      // as "a%26b", and a plus sign as "%2B" rather than a literal plus that a server may read as
      // a space.
      query.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(key)),
                         QString::fromUtf8(QUrl::toPercentEncoding(value)));
    }
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
  } else {
    // A null string removes the query altogether, including one carried by the base URL.
    url.setQuery(QString());
  }
  return url;
}

HttpFailure cancelled(const HttpRequest& request) {
  return HttpFailure(FailureKind::cancelled, request, QStringLiteral("Request cancelled"));
}

}  // namespace

HttpClient::HttpClient(BaseOptions options, std::shared_ptr<HttpTransport> transport)
    : _options(std::move(options)), _transport(std::move(transport)) {}

// _life is declared first and would otherwise be destroyed last, so it is reset by hand before the
// interceptors go.
HttpClient::~HttpClient() { _life.reset(); }

void HttpClient::addInterceptor(std::unique_ptr<Interceptor> interceptor) {
  _interceptors.push_back(std::move(interceptor));
}

HttpResponse HttpClient::decodeReply(const TransportReply& reply, const HttpRequest& request) {
  HttpResponse response;
  response.statusCode = reply.statusCode;
  response.headers = reply.headers;
  response.request = request;
  if (!reply.body.isEmpty()) {
    auto parsed = BoundedJson::parse(reply.body);
    switch (parsed.outcome) {
      case BoundedJson::Outcome::parsed:
        response.body = std::move(parsed.value);
        break;
      case BoundedJson::Outcome::invalid:
        // Going through QString replaces malformed UTF-8 bytes, so the JSON string holds valid
        // text that can be dumped later.
        response.body = QString::fromUtf8(reply.body).toStdString();
        break;
      case BoundedJson::Outcome::tooDeep:
        throw HttpFailure(FailureKind::badResponse, request,
                          QStringLiteral("The answer is nested more than %1 levels deep").arg(BoundedJson::kMaxDepth));
    }
  }
  return response;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
  // Default headers first, in their order; the request's own replace them.
  HttpHeaders headers = _options.headers;
  // Names match without case, so an overridden default keeps its place in the list; a name
  // repeated in the request ends up with its last value.
  for (const auto& [name, value] : request.headers.entries()) {
    headers.set(name, value);
  }
  request.headers = headers;
  request.uri = resolve(_options.baseUrl, request);

  // After every wait below, nothing of the client is touched once it is gone.
  const std::weak_ptr<const bool> life = _life;
  // Indexing, with the size read again each round, stays valid if addInterceptor grows the vector
  // during a wait. A Reject here leaves send at once, bypassing the error handlers.
  for (std::size_t i = 0; i < _interceptors.size(); ++i) {
    auto step = co_await _interceptors[i]->onRequest(std::move(request));
    if (life.expired()) {
      throw cancelled(std::holds_alternative<PassRequest>(step) ? std::get<PassRequest>(step).request : request);
    }
    if (auto* reject = std::get_if<Reject>(&step)) {
      throw reject->failure;
    }
    request = std::move(std::get<PassRequest>(step).request);
  }

  // The outcome is parked here because co_await is not allowed inside a catch block, and the error
  // handlers have to be awaited.
  std::optional<HttpFailure> failure;
  std::optional<HttpResponse> response;
  try {
    // The request is copied, not moved, since it is still needed below for decoding and for
    // failures. An unset send limit on both sides stays empty.
    const auto reply = co_await _transport->perform(request, request.connectTimeout.value_or(_options.connectTimeout),
                                                    request.sendTimeout ? request.sendTimeout : _options.sendTimeout,
                                                    request.receiveTimeout.value_or(_options.receiveTimeout));
    auto decoded = decodeReply(reply, request);
    // A 404 is therefore a response, while a 503, or a reply with status 0, becomes a failure that
    // still carries the decoded reply.
    if (reply.statusCode > 0 && reply.statusCode < 500) {
      response = std::move(decoded);
    } else {
      HttpFailure bad(FailureKind::badResponse, request,
                      QStringLiteral("The request failed with status %1").arg(reply.statusCode));
      bad.response = std::move(decoded);
      bad.requestSent = true;
      failure = std::move(bad);
    }
  } catch (HttpFailure& thrown) {
    // Failures from the transport and from decodeReply both land here and get the request as the
    // handlers left it. Other exception types propagate without reaching the error handlers.
    thrown.request = request;
    failure = std::move(thrown);
  }
  if (life.expired()) {
    throw cancelled(request);
  }

  if (failure) {
    // A response settled by an error handler is returned directly and does not pass through
    // onResponse.
    co_return co_await _runErrorHandlers(std::move(*failure));
  }
  for (std::size_t i = 0; i < _interceptors.size(); ++i) {
    auto step = co_await _interceptors[i]->onResponse(std::move(*response));
    if (life.expired()) {
      throw cancelled(request);
    }
    if (auto* reject = std::get_if<Reject>(&step)) {
      throw reject->failure;
    }
    response = std::move(std::get<PassResponse>(step).response);
  }
  co_return std::move(*response);
}

// Each handler receives the failure as the previous one left it; the first Settle or Reject ends
// the walk, and a failure passed on by all is thrown.
QCoro::Task<HttpResponse> HttpClient::_runErrorHandlers(HttpFailure failure) {
  const std::weak_ptr<const bool> life = _life;
  for (std::size_t i = 0; i < _interceptors.size(); ++i) {
    auto step = co_await _interceptors[i]->onError(std::move(failure));
    if (life.expired()) {
      // The rest of the chain is gone with the client: an answer or a refusal still stands.
      if (auto* settled = std::get_if<Settle>(&step)) {
        co_return std::move(settled->response);
      }
      if (auto* reject = std::get_if<Reject>(&step)) {
        throw reject->failure;
      }
      throw cancelled(std::get<PassFailure>(step).failure.request);
    }
    if (auto* settled = std::get_if<Settle>(&step)) {
      co_return std::move(settled->response);
    }
    if (auto* reject = std::get_if<Reject>(&step)) {
      throw reject->failure;
    }
    failure = std::move(std::get<PassFailure>(step).failure);
  }
  throw failure;
}

}  // namespace zelk::api

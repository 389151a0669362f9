/*
 * Turns a chosen server and the stored settings into one session request and sorts the outcome
 * into four result kinds. createSession first checks that multihop does not clash with Tor or
 * anti-blocking, then has _prepareMultihop pick the exit and the hop block, sends the request and
 * maps the answer's "data" into a Session. Conflicts and unusable selections return before a
 * request is sent.
 */
#include "app/features/vpn/handlers/session_creation_handler.h"

#include "app/core/services/logger.h"
#include "app/features/vpn/models/antiblocking_session_dto.h"
#include "foundation/i18n/translator.h"

namespace zelk::vpn {

namespace {

// An empty stored id counts as no id.
bool present(const std::optional<QString>& id) { return id && !id->isEmpty(); }

// A failure of this step with no message of its own.
class MissingDataField : public std::runtime_error {
 public:
  MissingDataField() : std::runtime_error("Missing data field") {}
};

}  // namespace

SessionCreationHandler::SessionCreationHandler(std::shared_ptr<api::ApiClient> apiClient,
                                               std::shared_ptr<multihop::MultihopRepository> multihopRepository,
                                               std::shared_ptr<AntiBlockingHandler> antiBlockingHandler,
                                               SessionMapper mapper)
    : _apiClient(std::move(apiClient)),
      _multihopRepository(std::move(multihopRepository)),
      _antiBlockingHandler(std::move(antiBlockingHandler)),
      _mapper(mapper) {}

SessionCreationHandler::MultihopResult SessionCreationHandler::_prepareMultihop(const servers::Server& server) const {
  const auto selection = _multihopRepository->load();
  // The entry is asked for before the exit: with both missing the key is select_entry, and
  // select_exit comes up only when an entry is present.
  if (selection.enabled && !selection.isValid()) {
    const auto key =
        present(selection.entryId) ? QStringLiteral("multihop.select_exit") : QStringLiteral("multihop.select_entry");
    return {server.id, std::nullopt, i18n::tr(key)};
  }
  // entryId and exitId are dereferenced below without a check of their own, so isValid() has to
  // imply that both are set.
  if (selection.isValid()) {
    const bool threeHops = present(selection.middleId);
    Json hop = Json::object();
    hop["type"] = threeHops ? "3-hop" : "2-hop";
    hop["protocol"] = "hysteria2";
    hop["entry_id"] = selection.entryId->toStdString();
    hop["exit_id"] = selection.exitId->toStdString();
    if (threeHops) {
      hop["middle_id"] = selection.middleId->toStdString();
    }
    // With hops the entry replaces the chosen server: for entry worker-fra-001 and exit
    // worker-nyc-001 the request's ids are worker-fra-001, and worker-nyc-001 appears only in the
    // hop block.
    return {*selection.entryId, hop, std::nullopt};
  }
  return {server.id, std::nullopt, std::nullopt};
}

QCoro::Task<SessionCreationResult> SessionCreationHandler::createSession(QString code, QString peerPublicKey,
                                                                         servers::Server server, bool useTor) {
  // Carries an exception out of the outer catch, so that logging and the result come after the
  // handler has ended.
  std::exception_ptr unexpected;
  try {
    const bool antiBlocking = co_await _antiBlockingHandler->isAntiBlockingActive();
    const bool multihop = _multihopRepository->load().isValid();
    // Tor is checked first, so a selection that clashes with both Tor and anti-blocking gets the
    // Tor message.
    if (useTor && multihop) {
      co_return SessionCreationMultihopError{i18n::tr(QStringLiteral("multihop.incompatible_with_tor"))};
    }
    if (multihop && antiBlocking) {
      co_return SessionCreationMultihopError{i18n::tr(QStringLiteral("multihop.incompatible_with_adaptive"))};
    }
    auto prepared = _prepareMultihop(server);
    if (prepared.error) {
      co_return SessionCreationMultihopError{*prepared.error};
    }

    api::CreateSessionRequest request;
    request.code = code;
    request.peerPublicKey = peerPublicKey;
    request.exitId = prepared.exitId;
    request.serverId = prepared.exitId;
    request.clientInfo = Json::object();
    request.clientInfo["client_type"] = kClientType.toStdString();
    request.clientInfo["platform"] = kPlatform.toStdString();
    request.clientInfo["protocol_version"] = kProtocolVersion.toStdString();
    request.useTor = useTor;
    // The hop block and the anti-blocking flag never go out together; with the setting off the
    // flag is left unset rather than set to false.
    if (!antiBlocking) {
      request.hopConfig = prepared.hopConfig;
    }
    if (antiBlocking) {
      request.antiBlocking = true;
    }

    Json answer;
    std::exception_ptr apiFailure;
    std::optional<api::ApiException> apiError;
    const auto client = _apiClient;
    // Only ApiException is taken here; anything else thrown by the call reaches the outer catch
    // and becomes a SessionCreationError.
    try {
      answer = co_await client->createSession(request);
    } catch (const api::ApiException& e) {
      apiError = e;
      apiFailure = std::current_exception();
    }
    if (apiError) {
      co_return SessionCreationApiError{*apiError, apiFailure, QString()};
    }

    if (!answer.is_object() || !answer.contains("data") || answer["data"].is_null()) {
      co_return SessionCreationError{std::make_exception_ptr(MissingDataField()), QString(),
                                     QStringLiteral("Invalid session response: missing data field")};
    }
    const Json data = answer["data"];
    if (!data.is_object()) {
      // Missing or null data has its own message above; data of another type, such as a text, goes
      // through the outer catch and ends as "Failed to create session".
      throw RecordFormatError("\"data\" is not an object");
    }
    // The inner catch keeps mapping failures apart from unexpected ones: data without relay_port
    // gives "Failed to parse session data".
    try {
      auto session = _mapper.mapAntiblocking(AntiblockingSessionDTO::fromJson(data));
      co_return SessionCreationSuccess{std::move(session), data};
    } catch (...) {
      const auto failure = std::current_exception();
      app::Logger::error(QStringLiteral("Failed to parse session data"), api::describeError(failure));
      co_return SessionCreationError{failure, QString(), QStringLiteral("Failed to parse session data")};
    }
  } catch (...) {
    unexpected = std::current_exception();
  }
  app::Logger::error(QStringLiteral("Unexpected error during session creation"), api::describeError(unexpected));
  co_return SessionCreationError{unexpected, QString(), QStringLiteral("Failed to create session")};
}

}  // namespace zelk::vpn

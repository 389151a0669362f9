/* The plain C interface between the application and a native plugin library.
 *
 * Only these structs, function pointers and byte buffers cross the boundary:
 * every buffer is copied by the receiving side before the call returns, and no
 * C++ object, allocator or exception ever crosses. Channel names are
 * NUL-terminated UTF-8; payloads are standard-codec messages.
 *
 * The application hands the plugin a registrar; the registrar and its messenger
 * stay valid for the life of the process, even after the application has shut
 * its side down (calls then do nothing), so plugin threads may keep using them.
 */
#ifndef ZELK_FOUNDATION_CHANNELS_PLUGIN_ABI_H
#define ZELK_FOUNDATION_CHANNELS_PLUGIN_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever a struct below changes incompatibly. */
#define ZELK_PLUGIN_ABI_VERSION 1u

/* The name under which a plugin library exports its registration function. */
#define ZELK_PLUGIN_REGISTER_SYMBOL "VeviDadPluginRegisterWithRegistrar"

#if defined(_WIN32)
#define ZELK_PLUGIN_EXPORT __declspec(dllexport)
#else
#define ZELK_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

/* Names one message from the application that awaits the plugin's response. */
typedef uint64_t ZelkResponseId;

/* The application's answer to a message the plugin sent. reply_size 0 means
 * the application has no handler for the channel (or is shutting down). */
typedef void (*ZelkReplyCallback)(void* user_data, const uint8_t* reply, size_t reply_size);

/* A message from the application. The plugin answers it through
 * ZelkMessenger.send_response with response_id, exactly once. */
typedef void (*ZelkMessageCallback)(void* user_data, const char* channel, const uint8_t* message, size_t message_size,
                                    ZelkResponseId response_id);

typedef void (*ZelkDestructionCallback)(void* user_data);

typedef struct ZelkMessenger {
  uint32_t struct_size; /* sizeof(ZelkMessenger) as the application built it */
  uint32_t abi_version; /* ZELK_PLUGIN_ABI_VERSION */
  void* host_data;      /* passed back as the first argument of every call */

  /* Sends a message to the application's handler for the channel. Any thread.
   * Returns 1 when the message was queued, 0 when the application has shut
   * down (reply is then never called). When reply is not NULL it is called
   * exactly once, on the application's UI thread. */
  int32_t (*send)(void* host_data, const char* channel, const uint8_t* message, size_t message_size,
                  ZelkReplyCallback reply, void* reply_user_data);

  /* Installs (or, with handler NULL, removes) the plugin's handler for the
   * channel, replacing any earlier one. Handlers are called on the UI thread
   * only; call this on the UI thread so that removal and freeing user_data
   * cannot race with a call in progress. */
  void (*set_message_handler)(void* host_data, const char* channel, ZelkMessageCallback handler, void* user_data);

  /* Answers a message received through a handler. Any thread. response_size 0
   * means "not implemented". A second answer for the same id, or an answer
   * after the application shut down, is ignored. */
  void (*send_response)(void* host_data, ZelkResponseId response_id, const uint8_t* response, size_t response_size);
} ZelkMessenger;

typedef struct ZelkPluginRegistrar {
  uint32_t struct_size; /* sizeof(ZelkPluginRegistrar) as the application built it */
  uint32_t abi_version; /* ZELK_PLUGIN_ABI_VERSION */
  const ZelkMessenger* messenger;
  void* host_data;

  /* Asks to be called, on the UI thread, when the application shuts its side
   * down; afterwards no handler of this plugin is called again. */
  void (*add_destruction_callback)(void* host_data, ZelkDestructionCallback callback, void* user_data);
} ZelkPluginRegistrar;

/* The type of the plugin's exported registration function. */
typedef void (*ZelkPluginRegisterWithRegistrarFunction)(ZelkPluginRegistrar* registrar);

#ifdef __cplusplus
}
#endif

#endif

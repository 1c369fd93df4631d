/*
 * Carries calls from the page's script to the program and their answers back. A message is parsed,
 * checked for the current page's key, and then goes to the event hub, a built-in command or the
 * command dispatcher; a call refused on the way is answered with a rejection. The reply function
 * made for each message takes the answer to the main thread, where the promise is settled. Two
 * keys are kept in step with page loads: one for the committed document and one already placed in
 * the script for the next.
 */
#include "shell/bridge.hpp"

#include <openssl/rand.h>

#include "api/command_runner.hpp"
#include "base/hex.hpp"
#include "base/task_pools.hpp"
#include "shell/app_context.hpp"
#include "shell/bridge_script.hpp"
#include "shell/events.hpp"
#include "shell/main_loop.hpp"
#include "shell/permissions.hpp"
#include "shell/web_view.hpp"

namespace kevrano::shell {

namespace {

using api::CommandAnswer;

// One pending promise of the page; freed on the main thread once answered.
struct PendingReply {
    // Both are references owned by this struct, since the answer may come long after the signal
    // handler has returned.
    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

// The answer's json is inserted unescaped, so it must already be valid JSON text; an empty one
// would make the page's JSON.parse fail.
std::string envelope(const CommandAnswer& answer) {
    const std::string_view head = answer.ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"value\":";
    std::string out;
    // One copy of an answer that may carry tens of MiB of images, into a buffer of its size.
    out.reserve(head.size() + answer.json.size() + 1);
    out.append(head).append(answer.json).push_back('}');
    return out;
}

// Called exactly once, from any thread.
std::function<void(CommandAnswer)> reply_function(WebKitScriptMessageReply* reply, JSCContext* context) {
    auto* pending = new PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))};
    // Copies of this function share one raw pointer. A second call through any copy would use
    // freed memory, and a function that is never called leaks the reply and the context.
    return [pending](CommandAnswer answer) {
        // The envelope is built here, on the answering thread, so that copying a large answer does
        // not hold up the main thread when a worker replies.
        run_on_main([pending, text = envelope(answer)] {
            JSCValue* value = jsc_value_new_string(pending->context, text.c_str());
            webkit_script_message_reply_return_value(pending->reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(pending->reply);
            g_object_unref(pending->context);
            delete pending;
        });
    };
}

// The invoke key: 128 random bits in hex.
std::string random_token() {
    unsigned char bytes[16];
    // g_error ends the process, so no key is ever made from unfilled bytes.
    if (RAND_bytes(bytes, sizeof bytes) != 1) g_error("no random bytes for the bridge");
    return base::hex_encode(bytes);
}

}  // namespace

// page_key_ copies next_key_, which works because next_key_ is declared first. Both start as K1,
// the key in the first script; the first page_changed keeps K1 for the page and installs K2 for
// the load after it.
Bridge::Bridge(WebKitUserContentManager* content, WebKitWebView* view, std::shared_future<api::CommandEnv> env,
               BuiltinHost host, bool bank_expected)
    : content_(content),
      view_(view),
      env_(std::move(env)),
      host_(host),
      bank_expected_(bank_expected),
      next_key_(random_token()),
      page_key_(next_key_) {
    install_script();
    const std::string signal = "script-message-with-reply-received::" + std::string(kMessageHandlerName);
    // Connected before the handler is registered, so that no message can arrive without a
    // receiver.
    g_signal_connect(content, signal.c_str(), G_CALLBACK(&Bridge::on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, std::string(kMessageHandlerName).c_str(), nullptr);
}

Bridge::~Bridge() {
    if (script_) webkit_user_script_unref(script_);
}

void Bridge::install_script() {
    // With the old script left in place both would run in the next document, and whichever ran
    // first would define the page's object, possibly with the outdated key.
    if (script_) {
        webkit_user_content_manager_remove_script(content_, script_);
        webkit_user_script_unref(script_);
    }
    const std::string source = bridge_script(next_key_, bank_expected_);
    script_ = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script_);
}

void Bridge::page_changed() {
    // The key that the new document already carries becomes the accepted one, and only then is a
    // fresh one drawn. The script must be reinstalled afterwards, or the next load would start
    // with a key that is refused.
    page_key_ = std::exchange(next_key_, random_token());
    install_script();
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self) {
    auto* bridge = static_cast<Bridge*>(self);
    char* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
    auto answer = reply_function(reply, jsc_value_get_context(message));
    if (!text) {
        answer(api::reject_with_text("the bridge message is not text"));
        return TRUE;
    }
    bridge->handle(text, std::move(answer));
    g_free(text);
    return TRUE;
}

void Bridge::handle(const std::string& text, std::function<void(CommandAnswer)> reply) {
    // The message object wraps the arguments in one more level, hence the extra depth.
    auto parsed = base::codec::parse_json(text, base::codec::kArgumentDepthLimit + 1);
    if (!parsed || !parsed->is_object()) return reply(api::reject_with_text("the bridge message is not a JSON object"));
    const auto key = parsed->find("key");
    const auto cmd = parsed->find("cmd");
    // Checked before anything else is acted on, so a replaced page can neither run commands nor
    // take events through a pump.
    if (key == parsed->end() || !key->is_string() || key->get<std::string>() != page_key_)
        return reply(api::reject_with_text("the call does not carry this page's invoke key"));
    // After detach there is no view, and a message still arriving counts as coming from outside
    // the application's page.
    const CallOrigin origin{kMainWindowLabel, view_ && is_app_uri(webkit_web_view_get_uri(view_))};
    if (const auto pump = parsed->find("pump"); pump != parsed->end() && *pump == true && origin.app_page)
        return host_.events.pump(std::move(reply));
    if (cmd == parsed->end() || !cmd->is_string()) return reply(api::reject_with_text("the call names no command"));

    api::CommandCall call;
    call.name = cmd->get<std::string>();
    const auto route = admit_command(call.name, origin);
    if (!route) return reply(api::reject_with_text(route.error()));
    if (auto args = parsed->find("args"); args != parsed->end()) {
        if (!args->is_object())
            return reply(api::reject_with_text("command " + call.name + " expected an arguments object"));
        call.args = std::move(*args);
    }
    if (*route == CommandRoute::builtin) return run_builtin(host_, call.name, call.args, std::move(reply));
    // A copy, because the next line may still reject through reply; just one of the two is called.
    call.reply = reply;
    if (!api::is_command_name(call.name)) return reply(api::unknown_command_rejection(call.name));
    dispatch(std::move(call));
}

void Bridge::dispatch(api::CommandCall call) {
    // A zero wait asks whether env is ready without blocking. If not, the worker gets its own copy
    // of the shared future and may block on it.
    if (env_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        api::dispatch_command(env_.get(), call);
        return;
    }
    // The data root is still being opened: the call waits for it on a worker, never here.
    base::worker_pool().spawn(
        [env = env_, call = std::move(call)]() mutable { api::run_command_here(env.get(), call); });
}

}  // namespace kevrano::shell

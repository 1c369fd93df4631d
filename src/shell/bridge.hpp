#pragma once
// The page's calls: receives each message of window.__KEVRANO__.invoke, admits it, hands program
// commands to the dispatcher and built-in ones to the shell, and settles the page's promise with
// {"ok":bool,"value":JSON} on the main thread, whichever thread answered. The bridge's open call
// for events goes to the EventHub. Every page load gets its own invoke key: a page that was
// replaced, but still runs for a while, is refused and cannot take the new page's events.
#include <webkit2/webkit2.h>

#include <future>
#include <string>

#include "api/commands.hpp"
#include "shell/builtins.hpp"

namespace kevrano::shell {

class Bridge {
public:
    // Installs the bridge script and the message handler on `content`. Program commands that
    // arrive before `env` is ready wait for it on a worker. `bank_expected` goes to the page.
    Bridge(WebKitUserContentManager* content, WebKitWebView* view, std::shared_future<api::CommandEnv> env,
           BuiltinHost host, bool bank_expected);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    void detach() { view_ = nullptr; }
    // A new document has committed: it carries the key installed for it, and the page before it is
    // refused from now on. The next load gets a fresh key.
    void page_changed();

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
    void handle(const std::string& text, std::function<void(api::CommandAnswer)> reply);

    void dispatch(api::CommandCall call);
    void install_script();

    WebKitUserContentManager* content_;
    WebKitUserScript* script_ = nullptr;
    WebKitWebView* view_;
    std::shared_future<api::CommandEnv> env_;
    BuiltinHost host_;
    bool bank_expected_;
    std::string next_key_;  // in the script that the next document starts with
    std::string page_key_;  // the committed document's
};

}  // namespace kevrano::shell

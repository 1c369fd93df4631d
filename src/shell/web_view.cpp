/*
 * Creates the WebKit view, applies its settings and connects three signal handlers that hold it to
 * the shell's limits. The menu handler describes the items to kept_menu_items and removes those it
 * does not return, the policy handler cancels navigations that is_app_uri refuses, and the zoom
 * handler puts the level back. The handlers receive no user data and keep no state between calls,
 * so they depend only on their arguments.
 */
#include "shell/web_view.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "shell/app_context.hpp"
#include "shell/context_menu.hpp"

namespace kevrano::shell {

namespace {

// The stock action's name as the trimming rule compares names: "select-all" -> "selectall".
std::optional<std::string> item_name(WebKitContextMenuItem* item) {
    const auto action = webkit_context_menu_item_get_stock_action(item);
    // A custom item gives an empty name, while a stock action missing from the enum gives no name
    // at all; the trimming rule can tell the two apart.
    if (action == WEBKIT_CONTEXT_MENU_ACTION_CUSTOM) return std::string();
    // The nick belongs to the enum class, so the reference is held until the name has been copied
    // out.
    GEnumClass* actions = static_cast<GEnumClass*>(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
    const GEnumValue* value = g_enum_get_value(actions, action);
    std::optional<std::string> name;
    if (value) {
        name.emplace();
        for (const char* c = value->value_nick; *c; ++c)
            if (*c != '-') name->push_back(*c);
    }
    g_type_class_unref(actions);
    return name;
}

std::optional<std::string> item_label(WebKitContextMenuItem* item) {
    // GtkAction is deprecated in GTK 3, so the warnings are silenced around these calls alone.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkAction* action = webkit_context_menu_item_get_action(item);
    const char* label = action ? gtk_action_get_label(action) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!label) return std::nullopt;
    std::string text(label);
    std::erase(text, '_');  // GTK's mnemonic marker, as "&" elsewhere
    return text;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    std::vector<WebKitContextMenuItem*> items;
    std::vector<MenuItemView> views;
    // Items are gathered before anything is removed, because removal changes the list being
    // walked. Both vectors grow together, so an index into views also finds its item.
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        items.push_back(item);
        views.push_back({webkit_context_menu_item_is_separator(item) != FALSE, item_name(item), item_label(item)});
    }
    const auto kept = kept_menu_items(views);
    // The kept indexes become flags: with four items and 0 and 2 kept, items 1 and 3 are removed.
    std::vector<bool> keep(items.size(), false);
    for (auto i : kept) keep[i] = true;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!keep[i]) webkit_context_menu_remove(menu, items[i]);
    return kept.empty();  // nothing left: show no menu at all
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // A response decision is not a navigation decision, so the cast below would not fit it.
    // Returning FALSE leaves it to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    // A new window is refused even for the application's own address; other navigations are judged
    // by their address.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !is_app_uri(webkit_uri_request_get_uri(request))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// The page names the Windows and macOS fonts it is drawn with first. A Linux desktop has none of
// them, and each one WebKit looks for and misses is a fontconfig match for every size and weight
// drawn, a good part of the first frame; the system's own sans-serif, which drew the text after
// those misses, is named straight away.
constexpr const char* kSystemFontSheet =
    ":root { font-family: sans-serif !important; --el-font-family: sans-serif !important; }";

// An important rule in a user-level sheet outranks the page's own rules, including its important
// ones, so the page needs no change. Only the top frame gets the sheet.
void use_system_font(WebKitUserContentManager* content) {
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(kSystemFontSheet, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    // The manager holds its own reference to the sheet, so the one from creation is dropped.
    webkit_user_style_sheet_unref(sheet);
}

void on_zoom(WebKitWebView* view, GParamSpec*, gpointer) {
    // Setting the level raises the same notification again; the comparison makes that second call
    // do nothing, which ends the recursion.
    if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

}  // namespace

bool is_app_uri(const char* uri) {
    if (!uri) return false;
    const std::string_view text(uri);
    // The prefix alone would also accept a longer host that merely begins with the origin's text.
    // The origin must therefore be the whole address or be followed by a slash.
    return text.starts_with(kAppOrigin) && (text.size() == kAppOrigin.size() || text[kAppOrigin.size()] == '/');
}

WebKitWebView* create_app_view(WebKitWebContext* web_context, WebKitUserContentManager* content, bool automation) {
    // These three properties can only be given at construction, hence g_object_new. The view comes
    // back with a floating reference, which the container it is added to takes over.
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content,
                                     "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Only the presence of the variable counts: set to an empty value, it still turns the console
    // output on.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("KEVRANO_CONSOLE") != nullptr);
    use_system_font(content);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "notify::zoom-level", G_CALLBACK(on_zoom), nullptr);
    return view;
}

}  // namespace kevrano::shell

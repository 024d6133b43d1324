// Browser services (see web_services.h).
#include "platform/web/web_services.h"

#include <emscripten/emscripten.h>

#include <map>
#include <string>
#include <vector>

namespace {

// clang-format off
EM_JS(int, qs_js_dialog, (int id, const char* title, const char* message, const char* buttons), {
    try {
        return QS.dialog(id, UTF8ToString(title), UTF8ToString(message), JSON.parse(UTF8ToString(buttons))) ? 1 : 0;
    } catch (e) {
        // If QS is missing, the button list does not parse or the dialog throws, the result is 0,
        // so show() returns false and the exception does not reach the C++ caller.
        return 0;
    }
});
// The oldest answer not yet taken, as id * 256 + button index; -1 when there is none.
EM_JS(int, qs_js_take_answer, (void), {
    var a = QS.answers.shift();
    return a ? a[0] * 256 + a[1] : -1;
});
EM_JS(int, qs_js_online, (void), { return (typeof navigator.onLine === "boolean" && !navigator.onLine) ? 0 : 1; });
EM_JS(int, qs_js_open_link, (const char* url), { return QS.openLink(UTF8ToString(url)) ? 1 : 0; });
// Once a session: a page that still meets a server of another version after its reload stays.
EM_JS(int, qs_js_reload, (void), {
  try {
    if (sessionStorage.getItem("qs-reloaded")) return 0;
    // The mark is stored before the reload is scheduled: where storage throws, the reload could
    // not be remembered, so none is made and the page cannot loop.
    sessionStorage.setItem("qs-reloaded", "1");
  } catch (e) { return 0; }
  setTimeout(function () { location.reload(); }, 1500);
  return 1;
});
// clang-format on

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

class WebDialog : public plat::AlertDialog {
  public:
    bool available() override { return true; }
    bool show(const std::string& message, const std::string& title, const std::vector<std::string>& buttons,
              std::function<void(int)> onAnswer) override {
        std::string list = "[";
        for (size_t i = 0; i < buttons.size(); ++i) list += (i ? "," : "") + jsonString(buttons[i]);
        list += "]";
        const int id = nextId_;
        // Ids run from 1 to 4194304, then start again. With a button index below 256 the largest
        // answer is 1073742079, which still fits an int.
        nextId_ = nextId_ >= (1 << 22) ? 1 : nextId_ + 1;
        if (!qs_js_dialog(id, title.c_str(), message.c_str(), list.c_str())) return false;
        // Stored only once the page has accepted the dialog; after a false return the handler is
        // never called. No answer is missed in between, since answers are taken only in poll().
        pending_[id] = std::move(onAnswer);
        return true;
    }
    // Hands every answer that arrived to its dialog's handler.
    void poll() {
        for (int a = qs_js_take_answer(); a >= 0; a = qs_js_take_answer()) {
            // An answer of 769 is id 3, button 1 (3 * 256 + 1). An id with no entry is skipped and
            // the next answer is taken.
            auto it = pending_.find(a / 256);
            if (it == pending_.end()) continue;
            // Taken out of the map before it runs, so a handler may call show() and change the map
            // itself.
            auto handler = std::move(it->second);
            pending_.erase(it);
            if (handler) handler(a % 256);
        }
    }

  private:
    int nextId_ = 1;
    std::map<int, std::function<void(int)>> pending_;
};

class WebServices : public plat::Services {
  public:
    plat::AlertDialog& alertDialog() override { return dialog_; }
    bool networkUp() override { return qs_js_online() != 0; }
    bool openLink(const std::string& url) override { return qs_js_open_link(url.c_str()) != 0; }
    bool reload() override { return qs_js_reload() != 0; }
    void poll() override { dialog_.poll(); }

  private:
    WebDialog dialog_;
};

} // namespace

namespace plat {

std::unique_ptr<Services> makeWebServices() {
    return std::make_unique<WebServices>();
}

} // namespace plat

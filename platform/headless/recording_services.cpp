/*
 * Service doubles append to one borrowed log, which must outlive them. A dialog passes from show()
 * through an answer, scripted or given by answer(), to poll(), which runs its handler. Trackers
 * write their views back into the analytics object that made them.
 */
#include "platform/headless/recording_services.h"

namespace plat {

std::vector<std::string> RecordingAdvert::calls() const {
    std::vector<std::string> out;
    // The dot keeps names apart: for "A", "A.supported" yields "supported", while "AB.supported"
    // is passed over.
    std::string prefix = name_ + ".";
    for (const auto& e : *log_)
        if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e.substr(prefix.size()));
    return out;
}

bool RecordingDialog::show(const std::string& message, const std::string& title,
                           const std::vector<std::string>& buttons, std::function<void(int)> onAnswer) {
    log_->push_back("dialog " + title);
    // A refused dialog is still logged, but uses up no script entry and its handler never runs.
    if (!isAvailable) return false;
    shown.push_back({message, title, buttons});
    Open o;
    o.onAnswer = std::move(onAnswer);
    if (!script.empty()) {
        o.answered = true;
        o.index = script.front();
        script.pop_front();
    }
    open_.push_back(std::move(o));
    return true;
}

void RecordingDialog::answer(int index) {
    // Scripted dialogs are already answered, so the index goes to the oldest one waiting; with
    // none, it is dropped.
    for (auto& o : open_)
        if (!o.answered) {
            o.answered = true;
            o.index = index;
            return;
        }
}

// An unanswered dialog at the front holds back answered ones behind it.
void RecordingDialog::poll() {
    // Answers go out in the order the dialogs were shown; a handler may show a new dialog.
    while (!open_.empty() && open_.front().answered) {
        Open o = std::move(open_.front());
        // Removed before its handler runs, so a nested poll() cannot deliver it twice.
        open_.pop_front();
        if (o.onAnswer) o.onAnswer(o.index);
    }
}

namespace {
class RecordingTracker : public AnalyticsTracker {
  public:
    RecordingTracker(RecordingAnalytics* a, std::string id, std::vector<std::string>* log)
        : a_(a), id_(std::move(id)), log_(log) {}
    void reportView(const std::string& name) override {
        log_->push_back("view " + name);
        a_->views.emplace_back(id_, name);
    }

  private:
    // Not owned; must outlive the tracker.
    RecordingAnalytics* a_;
    std::string id_;
    std::vector<std::string>* log_;
};
} // namespace

std::unique_ptr<AnalyticsTracker> RecordingAnalytics::tracker(const std::string& trackingId) {
    log_->push_back("tracker " + trackingId);
    if (!isSupported) return nullptr;
    return std::make_unique<RecordingTracker>(this, trackingId, log_);
}

// Unlike RecordingAdvert::calls(), entries keep their prefix.
std::vector<std::string> RecordingServices::calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : log)
        if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
    return out;
}

} // namespace plat

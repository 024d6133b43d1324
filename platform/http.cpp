// The request that has failed from the start.
#include "platform/http.h"

namespace plat {

namespace {

class FailedRequest final : public HttpRequest {
  public:
    explicit FailedRequest(std::string why) : why_(std::move(why)) {}
    bool poll(HttpAnswerRead& out) override {
        // Only the first poll writes `out`; later ones still return true but leave it untouched.
        if (!told_) {
            told_ = true;
            out = HttpAnswerRead{};
            out.why = why_;
        }
        return true;
    }

  private:
    std::string why_;
    bool told_ = false;
};

} // namespace

// The result is never null: the caller learns of the failure, with `why`, from its first poll().
std::unique_ptr<HttpRequest> failedHttpRequest(const std::string& why) {
    return std::make_unique<FailedRequest>(why);
}

} // namespace plat

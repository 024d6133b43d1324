// A small JSON writer for the server's GET endpoints: objects, arrays, numbers and escaped text.
#pragma once

#include <cstdint>
#include <string>

namespace srv {

class Json {
  public:
    Json& beginObject() { return open('{'); }
    Json& endObject() { return close('}'); }
    Json& beginArray() { return open('['); }
    Json& endArray() { return close(']'); }
    Json& key(const char* k); // inside an object: the next value's name
    Json& value(const std::string& s);
    Json& value(const char* s) { return value(std::string(s)); }
    Json& value(double v);
    Json& value(int64_t v);
    Json& value(uint64_t v);
    Json& value(int v) { return value(int64_t(v)); }
    Json& value(bool v);
    const std::string& text() const { return s_; }

  private:
    Json& open(char c);
    Json& close(char c);
    void comma();
    std::string s_;
    bool first_ = true; // nothing written yet in the current object or array
    bool afterKey_ = false;
};

} // namespace srv

#pragma once

#include <string>

#include "kit/context.hpp"
#include "kit/fonts.hpp"

namespace trelvan::shell {

// Items one below the other, each centred in the width of the window's content region.
class CentredColumn {
public:
    explicit CentredColumn(const char* id);
    ~CentredColumn();
    CentredColumn(const CentredColumn&) = delete;
    CentredColumn& operator=(const CentredColumn&) = delete;

    void heading(kit::Context& ctx, const std::string& text);
    void label(kit::Context& ctx, const std::string& text, kit::TextStyle style = kit::TextStyle::Body);
    // True when clicked.
    bool link(kit::Context& ctx, const std::string& text);

private:
    void centre(float width) const;
    float left_ = 0;
    float width_ = 0;
};

}  // namespace trelvan::shell

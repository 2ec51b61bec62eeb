#include "shell/shell.hpp"

namespace shell {

Result<void> Window::navigate(std::string_view url) const { return context_->navigate(label_, url); }

Result<void> Window::reload() const { return context_->reload(label_); }

Result<void> Window::evaluate_script(std::string script) const {
    return context_->evaluate_script(label_, std::move(script));
}

}  // namespace shell

// The runtime lookup's decision as a table: what the registry and the environment say, and the
// engine folder and runtime type the program then uses (the first candidate whose engine exists).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime.hpp"

namespace {

using shell::win32::Channel;
using shell::win32::Registered;
using shell::win32::RuntimeChoice;
using shell::win32::RuntimeSetup;

const sys::Path program_dir(L"C:\\Program Files\\Rovarov TV");

Registered machine(Channel channel, const wchar_t* folder, const wchar_t* version = L"120.0.2210.91") {
    return {channel, false, version, folder};
}
Registered user(Channel channel, const wchar_t* folder, const wchar_t* version = L"120.0.2210.91") {
    return {channel, true, version, folder};
}

struct Case {
    const char* name;
    RuntimeSetup setup;
    std::vector<RuntimeChoice> expected;
};

RuntimeSetup with(std::vector<Registered> registered) {
    RuntimeSetup setup;
    setup.executable_dir = program_dir;
    setup.registered = std::move(registered);
    return setup;
}

RuntimeChoice installed(const wchar_t* folder) { return {sys::Path(folder), 0}; }
RuntimeChoice fixed(const wchar_t* folder) { return {sys::Path(folder), 1}; }

std::vector<Case> cases() {
    std::vector<Case> all;
    all.push_back(
        {"StableOnly", with({machine(Channel::stable, L"C:\\WebView2\\120")}), {installed(L"C:\\WebView2\\120")}});
    all.push_back({"PerUserOnly",
                   with({user(Channel::stable, L"C:\\Users\\a\\WebView2")}),
                   {installed(L"C:\\Users\\a\\WebView2")}});
    all.push_back({"PerUserBeforeMachine",
                   with({machine(Channel::stable, L"C:\\M"), user(Channel::stable, L"C:\\U")}),
                   {installed(L"C:\\U"), installed(L"C:\\M")}});
    all.push_back({"BetaOnly", with({machine(Channel::beta, L"C:\\Beta")}), {installed(L"C:\\Beta")}});
    all.push_back(
        {"StableBeforeBetaDevCanary",
         with({user(Channel::canary, L"C:\\Canary"), machine(Channel::dev, L"C:\\Dev"),
               machine(Channel::beta, L"C:\\Beta"), machine(Channel::stable, L"C:\\Stable")}),
         {installed(L"C:\\Stable"), installed(L"C:\\Beta"), installed(L"C:\\Dev"), installed(L"C:\\Canary")}});
    {
        auto setup = with({machine(Channel::stable, L"C:\\Stable"), machine(Channel::canary, L"C:\\Canary")});
        setup.search_kind_variable = L"1";
        all.push_back({"LeastStableFirst", setup, {installed(L"C:\\Canary"), installed(L"C:\\Stable")}});
    }
    {
        auto setup = with({machine(Channel::stable, L"C:\\Stable"), machine(Channel::beta, L"C:\\Beta")});
        setup.release_channels_policy = L"1";
        setup.release_channels_variable = L"0,1";
        all.push_back({"ReleaseChannelsPolicyNarrows", setup, {installed(L"C:\\Beta")}});
    }
    {
        auto setup = with({machine(Channel::stable, L"C:\\Stable")});
        setup.folder_policy = L"D:\\Runtimes\\Fixed 120";
        setup.folder_variable = L"D:\\Other";
        all.push_back({"PolicyFolder", setup, {fixed(L"D:\\Runtimes\\Fixed 120")}});
    }
    {
        auto setup = with({machine(Channel::stable, L"C:\\Stable")});
        setup.folder_variable = L"D:\\Runtimes\\Fixed 120";
        all.push_back({"VariableFolder", setup, {fixed(L"D:\\Runtimes\\Fixed 120")}});
    }
    {
        auto setup = with({});
        setup.folder_variable = L"runtime";
        all.push_back({"RelativeFolder", setup, {fixed(L"C:\\Program Files\\Rovarov TV\\runtime")}});
    }
    {
        auto setup = with({machine(Channel::stable, L"C:\\Stable")});
        setup.folder_variable = L"";
        all.push_back({"EmptyVariableIsNone", setup, {installed(L"C:\\Stable")}});
    }
    all.push_back({"UninstalledVersion", with({machine(Channel::stable, L"C:\\Old", L"0.0.0.0")}), {}});
    all.push_back({"NoFolderRegistered", with({machine(Channel::stable, L"")}), {}});
    all.push_back({"Nothing", with({}), {}});
    return all;
}

class RuntimeCandidates : public ::testing::TestWithParam<Case> {};

TEST_P(RuntimeCandidates, InTheDocumentedOrder) {
    const auto got = shell::win32::runtime_candidates(GetParam().setup);
    ASSERT_EQ(got.size(), GetParam().expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].folder.native(), GetParam().expected[i].folder.native()) << i;
        EXPECT_EQ(got[i].runtime_type, GetParam().expected[i].runtime_type) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Setups, RuntimeCandidates, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RuntimeCandidates, TheEngineLiesInTheFolder) {
    EXPECT_EQ(shell::win32::engine_dll(sys::Path(L"C:\\R")).native(),
              L"C:\\R\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

}  // namespace

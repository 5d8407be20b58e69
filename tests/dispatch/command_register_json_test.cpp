// Writes the command register as JSON for the interface's wrapper check
// (interface/src/shell/commands.test.ts): a wrapper that sends a key, a name or
// a kind of value the native side does not read fails there.

#include "support/program_register.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace velsor;

namespace {

const char* type_name(ArgType type) {
    switch (type) {
    case ArgType::Text: return "text";
    case ArgType::OptionalText: return "optional_text";
    case ArgType::Boolean: return "boolean";
    case ArgType::OptionalBoolean: return "optional_boolean";
    case ArgType::U16: return "u16";
    case ArgType::U32: return "u32";
    case ArgType::OptionalU32: return "optional_u32";
    case ArgType::OptionalU64: return "optional_u64";
    case ArgType::I64: return "i64";
    case ArgType::Bytes: return "bytes";
    case ArgType::TextList: return "text_list";
    case ArgType::OptionalRecordList: return "optional_record_list";
    case ArgType::RecordList: return "record_list";
    case ArgType::Record: return "record";
    case ArgType::AnyJson: return "any";
    case ArgType::AppHandle:
    case ArgType::State: break;
    }
    return nullptr;
}

const char* result_name(ResultForm form) {
    switch (form) {
    case ResultForm::None: return "none";
    case ResultForm::Text: return "text";
    case ResultForm::Number: return "number";
    case ResultForm::Boolean: return "boolean";
    case ResultForm::TextOrNull: return "text_or_null";
    case ResultForm::Bytes: return "bytes";
    case ResultForm::Pairs: return "pairs";
    case ResultForm::Record: return "record";
    case ResultForm::RecordList: return "record_list";
    case ResultForm::TextList: return "text_list";
    case ResultForm::AnyJson: return "any";
    }
    return "";
}

TEST(CommandRegister, IsWrittenForTheInterface) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const CommandSpec* declared : test::program_register()) {
        const CommandSpec& spec = *declared;
        nlohmann::ordered_json args = nlohmann::ordered_json::array();
        for (const ArgSpec& arg : spec.args) {
            // Application handles and states come from the program, never from the page.
            if (const char* type = type_name(arg.type)) args.push_back({{"key", arg.key}, {"type", type}});
        }
        out.push_back({{"name", spec.name},
                       {"kind", spec.kind == RunKind::Task ? "task" : "direct"},
                       {"result", result_name(spec.result)},
                       {"args", std::move(args)}});
    }
    ASSERT_EQ(out.size(), 76u);
    std::ofstream file(VELSOR_COMMAND_REGISTER_JSON, std::ios::trunc);
    file << out.dump(2) << '\n';
    ASSERT_TRUE(file.good()) << "cannot write " << VELSOR_COMMAND_REGISTER_JSON;
}

}  // namespace

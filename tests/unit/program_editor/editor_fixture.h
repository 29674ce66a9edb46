#pragma once

#include "device/control_surface.h"
#include "program_editor/prog_editor.h"
#include "program_editor/prog_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qlx8::test_support {

// The editor on an in-memory window built from its form, with the dialogs answered by the test:
// the file chosen, the answer to the overwrite question, and the messages shown.
class EditorFixture : public ::testing::Test {
protected:
    EditorFixture() : surface(program_editor::progForm()), editor(surface, program, link, hooks()) {
        editor.FormShow();
    }

    program_editor::ProgHooks hooks() {
        program_editor::ProgHooks h;
        h.chooseSaveFile = [this] { return chosenFile; };
        h.chooseOpenFile = [this] { return chosenFile; };
        h.confirm = [this](const std::string& text) {
            questions.push_back(text);
            return confirmAnswer;
        };
        h.message = [this](const std::string& text) { messages.push_back(text); };
        return h;
    }

    // Clicks a cell, opens the edit page and commits `typed` through the editor the row uses.
    void commitCell(int column, int row, const std::string& typed) {
        editor.ProgTableClick(column, row);
        editor.EditPBtClick();
        surface.setText("SPEdit", typed);
        editor.POKBtClick();
    }

    std::vector<std::string> buttonsEnabled() const {
        std::vector<std::string> on;
        for (const char* b : {"ReadSBt", "ReadFBt", "SaveFBt", "WrBt", "EditPBt"}) {
            if (surface.enabled(b))
                on.push_back(b);
        }
        return on;
    }

    device::MemorySurface surface;
    model::ProgramData program;
    modbus::LinkState link;
    std::optional<std::filesystem::path> chosenFile;
    bool confirmAnswer = true;
    std::vector<std::string> questions;
    std::vector<std::string> messages;
    program_editor::ProgEditor editor;
};

} // namespace qlx8::test_support

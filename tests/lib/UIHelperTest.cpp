#include <gtest/gtest.h>

#include "ScriptedAnswers.h"
#include "ScriptedConfig.h"
#include "ScriptedUI.h"

namespace {

// The interface's own bodies, which the batch and full-screen interfaces and
// the product classes inherit where they do not override them.
TEST(UIHelperTest, DefaultBodiesShowNothing)
{
    ScriptedAnswers answers;
    ScriptedUI ui(answers);
    UIHelper &base = ui;
    EXPECT_EQ(base.program_name, "");
    EXPECT_EQ(base.config, nullptr);
    EXPECT_EQ(base.os_helper, nullptr);

    ScriptedConfig config(answers);
    base.init(&config, nullptr);
    EXPECT_EQ(base.config, &config);

    EXPECT_TRUE(base.is_default_component(220));
    EXPECT_FALSE(base.is_always_installed_component(220));
    EXPECT_FALSE(base.show_summary("Summary"));
    EXPECT_FALSE(base.show_license("Licence"));
    EXPECT_FALSE(base.UIHelper::show_choose_action());
    EXPECT_EQ(base.get_final_note(nullptr), "");
    base.on_installation_start(nullptr, true);
    EXPECT_TRUE(answers.calls.empty());
}

}

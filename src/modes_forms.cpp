#include "modes_forms.h"

#include <algorithm>

#include "modes_task.h"
#include "modes_tool.h"
#include "modes_unattended.h"
#include "modes_watch.h"

const std::vector<ModesForm> &ModesForms()
{
    static const std::vector<ModesForm> Forms = {
        {"list", nullptr, DeclareAs<ListOptions, DeclareListOptions>, RunAs<ListOptions, RunList>, {}, nullptr, true},
        {"", nullptr, nullptr, RunAs<SetOptions, RunSetByIndex>, {}, nullptr, true},
        {"apply", nullptr, DeclareAs<ApplyOptions, DeclareApplyOptions>, RunAs<ApplyOptions, RunApply>,
         {"ADL_Display_DisplayInfo_Get", "ADL_Display_Modes_Get"}, "apply", true},
        {"check", nullptr, DeclareAs<CheckOptions, DeclareCheckOptions>, RunAs<CheckOptions, RunCheck>,
         {"ADL_Display_DisplayInfo_Get", "ADL_Display_Modes_Get"}, "check", true},
        {"watch", nullptr, DeclareAs<WatchOptions, DeclareWatchOptions>, RunAs<WatchOptions, RunWatch>,
         {"ADL_Display_DisplayInfo_Get", "ADL_Display_Modes_Get"}, "watch", true},
        {"task", nullptr, DeclareAs<TaskOptions, DeclareTaskOptions>, RunAs<TaskOptions, RunTask>, {}, "task", false},
        {"--version", nullptr, nullptr, RunAs<NoOptions, RunVersion>, {}, nullptr, false},
        {"--help", "-h", nullptr, RunAs<NoOptions, RunHelp>, {}, nullptr, false},
    };
    return Forms;
}

const ModesForm *FindModesForm(const std::string &Word)
{
    const std::vector<ModesForm> &Forms = ModesForms();
    const auto Found = std::find_if(Forms.begin(), Forms.end(), [&Word](const ModesForm &Form) {
        return Form.Name[0] != '\0' && (Word == Form.Name || (Form.Alias != nullptr && Word == Form.Alias));
    });
    return Found == Forms.end() ? nullptr : &*Found;
}

const ModesForm &IndexForm()
{
    const std::vector<ModesForm> &Forms = ModesForms();
    return *std::find_if(Forms.begin(), Forms.end(), [](const ModesForm &Form) { return Form.Name[0] == '\0'; });
}

// What the program instance carries: its dialog templates and version block.
#pragma once

#include "platform/platform.h"

extern const DialogTemplate DIALOG_1; // main window
extern const DialogTemplate DIALOG_2; // directory chooser
extern const DialogTemplate DIALOG_3; // results
extern const DialogTemplate DIALOG_4; // options
extern const ResourceTable program_resources;

// The instance handle under which the templates are found.
HINSTANCE program_instance();

struct VersionBlock {
    const char* file_description;
    const char* internal_name;
    const char* original_filename;
    const char* file_version;
    const char* company_name;
    const char* legal_copyright;
};
extern const VersionBlock program_version;

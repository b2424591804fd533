// The version block and the manifest text; the icon images come from the generated source.
#include "executable_resources.hpp"

namespace {

// Key and value pairs of the version block's string table, reached through VERSION.strings.
constexpr VersionString VERSION_STRINGS[] = {
    {"CompanyName", "BRENVIK"},
    {"FileDescription", "Quilvo Accounting"},
    {"FileVersion", "1.0.0"},
    {"LegalCopyright", "\u00A9 BRENVIK. All rights reserved."},
    {"ProductName", "Quilvo Accounting"},
    {"ProductVersion", "1.0.0"},
};

constexpr VersionResource VERSION{
    .id = 1,
    .language = RESOURCE_LANGUAGE,
    .fixed =
        {
            .file_version = {1, 0, 0, 0},
            .product_version = {1, 0, 0, 0},
            .flags_mask = 0x3F,
            .flags = 0,
            .operating_system = 0x40004,  // NT, 32-bit windows
            .file_type = 1,               // application
            .file_subtype = 0,
            .date = 0,
        },
    .string_table = "000004b0",  // language neutral, UTF-16
    .strings = VERSION_STRINGS,
    .translation_language = 0x0000,
    .translation_code_page = 0x04B0,
};

// The raw string keeps the manifest text exactly as written, including its final newline.
constexpr ManifestResource MANIFEST{
    .type = 24,
    .id = 1,
    .language = RESOURCE_LANGUAGE,
    .text = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0" processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>
</assembly>
)",
};

}  // namespace

// A linear search that returns the first group with the id, or nullptr when none has it.
const IconGroupResource* ResourceTable::find_icon_group(std::uint16_t id) const {
  for (const IconGroupResource& group : icon_groups)
    if (group.id == id) return &group;
  return nullptr;
}

// A function-local static is built once, on the first call, and every call returns the same
// object; its pointers refer to namespace-scope constants that live for the whole program.
const ResourceTable& ResourceTable::embedded() {
  static const ResourceTable table{embedded_icon_groups(), &VERSION, &MANIFEST};
  return table;
}

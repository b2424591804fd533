// The framework's own facilities, registered with every shell: app, window and path, answered where
// GTK or the application context has the answer. Commands of the grants that have no handler here
// fail with a clear text from the command router.
#pragma once

#include "facility.hpp"

#include <memory>
#include <vector>

std::vector<std::unique_ptr<Facility>> core_facilities();

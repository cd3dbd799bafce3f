#pragma once

#include <cstdint>

// Who sits at the keyboard, chosen by an access code at start-up. The numbers matter: other
// parts of the tool compare with "at least inspection" and "at least factory". 2 is never
// assigned.
enum UserRole : std::int32_t {
    kRoleNone = 0,
    kRoleService = 1,
    kRoleInspection = 3,
    kRoleSensorMonitor = 4,
    kRoleFactory = 5,
    kRoleAdmin = 6,
};

// The role of the running application; kRoleNone while none is determined (or no application
// object exists).
UserRole GetUserRole();

// Set by the application object once the role is known (and back to none when it ends); the
// dialogs below the application read it through GetUserRole.
void SetUserRole(UserRole role);

/*
 * Holds the role in one atomic, so threads can share it unlocked.
 */
#include "app/base/UserRole.h"

#include <atomic>

namespace {
std::atomic<std::int32_t> g_role{kRoleNone};
}

UserRole GetUserRole()
{
    return static_cast<UserRole>(g_role.load());
}

void SetUserRole(UserRole role)
{
    g_role.store(role);
}

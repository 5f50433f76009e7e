#pragma once
// The maker's notice, shown by both programs: at the top of the receiver's
// status screen and in the manager's top border line.
constexpr char MAKERS_NOTICE[] = "Quarnel Satellite Receive Program";

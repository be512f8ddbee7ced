// Headless computation of the membership map (per-pixel colour, axis
// intervals, marker positions).
#pragma once

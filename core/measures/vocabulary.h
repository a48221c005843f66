// The pattern fragments of the clinical vocabulary, shared by the extraction patterns and by
// anything else that has to recognise the same words. Each is the source text of a JavaScript
// alternation and is meant to be spliced into a larger pattern compiled case-insensitively.
#pragma once

#include <string_view>

namespace quillon {

// A side: "left", "right", "bilateral(ly)", "bilat", "L"/"R" with optional parentheses,
// "lt", "rt", a side word in parentheses ("(right)", as some styles write it), and "right and
// left" or "left and right" for both sides.
// Case-insensitive patterns also accept "l" and "r".
inline constexpr std::string_view SIDE_PATTERN =
    R"((?:right and left|left and right|\((?:left|right|bilateral)\)|left|right|bilateral(?:ly)?|bilat|\(?[LR]\)?|lt|rt))";

inline constexpr std::string_view REGION_WORDS =
    R"(cervical|c-spine|neck|thoracic|t-spine|lumbar|l-spine|low back|lower back|lumbosacral|trunk|shoulder|knee|hip|elbow|wrist|ankle|cx|lx|tx|shld)";

inline constexpr std::string_view MOTION_WORDS =
    R"(lateral flexion|lateral bending|lat flex|lateral flex|side bending|side bend|lateral bend|internal rotation|external rotation|int rot|ext rot|flexion|extension|rotation|abduction|adduction|dorsiflexion|plantarflexion|plantar flexion|flex|ext|rot|abd|add|sb|lb|ir|er|df|pf)";

inline constexpr std::string_view MUSCLE_WORDS =
    R"(grip|quadriceps|quads?|hamstrings?|deltoids?|biceps|triceps|hip flexors?|hip abductors?|glute(?:us)? med(?:ius)?|gluteals?|glutes?|wrist extensors?|wrist flexors?|ankle dorsiflexors?|dorsiflexors?|plantarflexors?|shoulder flexion|shoulder abduction|rotator cuff|supraspinatus|infraspinatus|trapezius|traps?|core|ehl|great toe extensors?|elbow flexion|elbow extension|knee extension|knee flexion|hip flexion|hip abduction|hip extension)";

}  // namespace quillon

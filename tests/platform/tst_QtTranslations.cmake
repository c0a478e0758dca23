# Checks the translated texts of standard buttons and text boxes.
target_link_libraries(${name} PRIVATE Qt6::Widgets)

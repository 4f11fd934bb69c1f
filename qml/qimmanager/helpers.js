.pragma library

// Sizes in the QML are written for a 96-dpi screen; these make them follow the real one.

function scalePixels(scalingFactor, pixels) {
    return Math.round(scalingFactor * pixels)
}

// Point sizes to pixels, for layouts that must hold a text of a given point size.
function scaleFont(dpi, pointSize) {
    return Math.round(pointSize * dpi / 72.0)
}

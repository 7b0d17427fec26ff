// The box fades from opaque to half transparent over its first 100 ms on the frame clock.
var Animation = require('Animation');
var Materials = require('Materials');

var fade = Animation.timeDriver(100);
Materials.get('boxMaterial').opacity =
    Animation.animate(fade, Animation.samplers.linear(1, 0.5));
fade.start();

// Hand-written effect index documents of old effect-file versions, as effect packages of those
// versions carried them: every kind of model object the migration steps rewrite, in the shapes
// of their time (integer enumerations, screen planes with spacings, plain text objects).
#pragma once

namespace plimo::fxtest {

inline constexpr const char* kVersion5Document = R"({
  "version": 5, "modelName": "document",
  "children": [
    {"modelName": "layers", "children": [
      {"modelName": "layer", "identifier": "l0", "name": "front layer", "cullMode": 1}]},
    {"modelName": "materials", "children": [
      {"modelName": "defaultMaterial", "identifier": "m0", "name": "skin", "cullMode": 0,
       "blendMode": 5, "diffuseTextureName": "t0"},
      {"modelName": "blendedMaterial", "identifier": "m1", "blendMode": "Multiply"}]},
    {"modelName": "textures", "children": [
      {"modelName": "texture", "identifier": "t0", "fileName": "skin.png"}]},
    {"modelName": "scene", "identifier": "root", "children": [
      {"modelName": "screenPlane", "identifier": "banner", "name": "banner",
       "materialIdentifier": "m0", "textureWidth": 320, "textureHeight": 80,
       "verticalAlignment": 2, "horizontalAlignment": 1, "equalScreenWidth": true},
      {"modelName": "text", "identifier": "caption", "text": "Hello", "font": "Sans.ttf",
       "fontSize": 24, "color": 4294967295,
       "visibility": {"modelName": "visibility", "frontCamera": true, "backCamera": false}}]}]
})";

inline constexpr const char* kVersion6Document = R"({
  "version": 6, "modelName": "document",
  "children": [
    {"modelName": "layers", "children": [
      {"modelName": "layer", "identifier": "l0", "name": "back", "cullMode": 0},
      {"modelName": "layer", "identifier": "l1", "name": "front", "cullMode": 1,
       "renderingOrder": 2}]},
    {"modelName": "materials", "children": [
      {"modelName": "defaultMaterial", "identifier": "m0", "name": "skin", "cullMode": 1,
       "blendMode": 2, "diffuseTextureName": "t0", "transparency": 0.5},
      {"modelName": "colorPaintMaterial", "identifier": "m1", "cullMode": 0,
       "paintBrightness": 0.8},
      {"modelName": "blendedMaterial", "identifier": "m2", "blendMode": "Add"}]},
    {"modelName": "textures", "children": [
      {"modelName": "texture", "identifier": "t0", "name": "skin", "fileName": "skin.png"},
      {"modelName": "colorTexture", "identifier": "t1", "color": 16711935}]},
    {"modelName": "postprocessor", "identifier": "post", "name": "grade",
     "vertexShaderName": "post.vert", "fragmentShaderName": "post.frag",
     "texture1": "t0"},
    {"modelName": "preprocessor", "identifier": "pre", "fragmentShaderName": "pre.frag"},
    {"modelName": "scene", "identifier": "root", "name": "scene", "children": [
      {"modelName": "facehigh", "identifier": "face", "name": "face shader_facemask",
       "materialIdentifier": "m0", "indicesType": "full",
       "visibility": {"modelName": "visibility", "frontCamera": true, "backCamera": true}},
      {"modelName": "screenPlane", "identifier": "banner", "name": "banner",
       "materialIdentifier": "m1", "textureWidth": 300, "textureHeight": 120,
       "horizontalSpacing": 8, "verticalSpacing": 4, "verticalAlignment": 0,
       "horizontalAlignment": 2, "equalScreenHeight": true},
      {"modelName": "plane", "identifier": "card", "layerIdentifier": "l1",
       "textureWidth": 256, "textureHeight": 256,
       "transform": {"modelName": "transform", "X": 1.5, "Y": -2, "rotationZ": 45}},
      {"modelName": "camera", "identifier": "cam", "updateSource": "gyro"},
      {"modelName": "sceneObject", "identifier": "group", "children": [
        {"modelName": "text", "identifier": "title", "text": "Good morning",
         "font": "Title.ttf", "fontSize": 32, "width": 200, "height": 40, "maxLines": 2,
         "alignment": "center", "color": 4278190335},
        {"modelName": "text", "identifier": "subtitle", "text": "${DATE[dateshort]}",
         "font": "Title.ttf", "spacing": 1.5, "textEditable": false}]}]}]
})";

}  // namespace plimo::fxtest
